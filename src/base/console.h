// Console windows for the commands a user must watch or answer (an agent's sign-in, opening an
// agent for the user). The terminal runs a private script that recreates the command's exact
// environment and folder and records the exit code in a status file; the status file, not the
// terminal's own exit, says how the command ended, because many terminals return at once.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/fs_write.h"
#include "base/process.h"
#include "base/result.h"

namespace quillet {

enum class ConsoleFailureKind {
    Start,      // the terminal or the private script folder could not be made
    TimedOut,   // the deadline passed first; the console's processes were killed
    Cancelled,  // the cancel fired first; the console's processes were killed
};

struct ConsoleFailure {
    ConsoleFailureKind kind = ConsoleFailureKind::Start;
    std::string detail;  // the system's text for Start
};

// Opens commands in console windows. Implementations are thread-safe.
class ConsoleLauncher {
public:
    virtual ~ConsoleLauncher() = default;
    // Opens a console running the command and returns once it is started; nothing waits for it
    // and nothing kills it later. Fails with the system's text.
    virtual Result<void> open(const ProcessCommand& command) = 0;
    // Opens a console running the command and waits until the command ends: its exit code, or a
    // non-zero code when the console was closed before it ended. Blocking; any thread.
    virtual std::expected<int, ConsoleFailure> run(
        const ProcessCommand& command,
        std::optional<std::chrono::steady_clock::time_point> deadline,
        std::shared_ptr<ProcessCancel> cancel) = 0;
};

// The exit code that run() reports when the console went away before the command ended (the
// window was closed): a shell's code for a hangup.
inline constexpr int CONSOLE_CLOSED_EXIT_CODE = 129;

// The script a terminal runs for `command`: it writes its own pid to `folder`/pid, unsets every
// variable of `terminal_environment` (what the terminal starts with) that the command lacks,
// exports every variable of the command that the terminal lacks or has with another value (names
// that are not shell identifiers cannot be handled by a shell and are left out), changes to the
// command's folder, runs the program with its arguments (every word single-quoted) and writes its
// exit code to `folder`/status through a temporary sibling and a rename, so that a reader never
// sees half a code; quietly, since the folder may be gone when the program has ended first.
std::string console_script(const ProcessCommand& command,
                           const ProcessEnvironment& terminal_environment,
                           const std::string& folder);

// `word` in single quotes for a POSIX shell, each ' written as '\''.
std::string shell_quote(std::string_view word);

// The consoles' private folders: "quillet-console-" + six letters or digits, directly in
// console_folder_root().
inline constexpr TemporaryNameFormat CONSOLE_FOLDER_NAME{"quillet-console-", 6, "",
                                                         LETTERS_AND_DIGITS};

// Where the consoles' private folders are made: the system's temporary folder ($TMPDIR), or /tmp
// when that cannot be found.
std::string console_folder_root();

// Removes the consoles' private folders in `root` that ended processes left behind (a crash, a
// kill): each entry named like CONSOLE_FOLDER_NAME that is a folder (never a link) owned by this
// user and that no process holds locked, with everything inside. The folder of a console that a
// running process (another instance too) still uses is locked and stays. Returns how many went;
// entries that cannot be opened or removed are left alone. Blocking; meant for the program's
// start.
size_t remove_abandoned_console_folders(const std::string& root);

// The Debian terminal: `x-terminal-emulator -e <script>`, started in its own process group with
// the program's own environment; the script lives in a private folder of CONSOLE_FOLDER_NAME in
// console_folder_root(), locked by this process for as long as it exists. A run's folder is removed
// when the run ends, and on time-out or cancel the terminal's group and the script's group are
// killed. An opened console's terminal is not tied to the program; its folder is removed once the
// command has ended (the status file is written), the script has gone without one, or the terminal
// failed before starting it, and at the latest by remove_open_console_folders.
class TerminalConsoleLauncher : public ConsoleLauncher {
public:
    // `terminal` is the program to start (a name is searched in PATH).
    explicit TerminalConsoleLauncher(std::string terminal = "x-terminal-emulator");
    // Removes the folders of consoles still open (remove_open_console_folders).
    ~TerminalConsoleLauncher() override;
    TerminalConsoleLauncher(const TerminalConsoleLauncher&) = delete;
    TerminalConsoleLauncher& operator=(const TerminalConsoleLauncher&) = delete;

    Result<void> open(const ProcessCommand& command) override;
    std::expected<int, ConsoleFailure> run(
        const ProcessCommand& command,
        std::optional<std::chrono::steady_clock::time_point> deadline,
        std::shared_ptr<ProcessCancel> cancel) override;

    // Removes the folders of the opened consoles whose command has not ended yet; for the
    // program's exit. Their consoles stay open: the script no longer needs its file once it
    // runs, and the status it writes at its end is then dropped silently. Any thread.
    void remove_open_console_folders();

private:
    struct OpenFolders;
    std::string m_terminal;
    std::shared_ptr<OpenFolders> m_open;  // shared with the watcher threads
};

}  // namespace quillet
