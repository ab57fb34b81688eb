// The terminal launcher: a private folder holding the script and, later, its pid and status
// files; a watcher that polls for the status file while the terminal or the script is alive, and
// kills both groups when the caller's time runs out. A console nobody waits for gets a watcher
// thread of its own, which removes the folder once the command has ended; the launcher keeps the
// folders of such consoles that are still open, to remove them when the program ends. Each
// folder is locked while its process lives, which tells a start-up sweep the leftovers of a
// process that was killed from the folders of one still running.
#include "base/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "base/fs.h"
#include "base/fs_read.h"
#include "base/os_error.h"
#include "base/temporary_folder.h"
#include "base/work_folder.h"

namespace quillet {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(100);
// A console opened without a waiter may stay open for hours; only its folder waits for its end.
constexpr auto OPEN_WATCH_INTERVAL = std::chrono::seconds(1);

bool is_shell_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string_view name_of(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// A private folder for one console and the lock this process holds on it while it exists.
struct ConsoleFolder {
    UniqueFd lock;  // declared first: the folder is removed before the lock goes
    TemporaryFolder folder;
};

// Makes a console's folder in console_folder_root() and locks it. Another instance's start-up
// sweep may take the lock between the folder's creation and ours; it has removed the folder
// then, and another one is made.
Result<ConsoleFolder> create_console_folder() {
    constexpr int ATTEMPTS = 10;
    std::string error = os_error_text(ENOENT);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        TemporaryFolder folder =
            TRY(TemporaryFolder::create(console_folder_root(), CONSOLE_FOLDER_NAME.prefix));
        auto lock = open_no_follow(folder.path(), O_RDONLY | O_DIRECTORY);
        if (!lock) {
            error = lock.error();
            continue;
        }
        while (::flock(lock->get(), LOCK_EX) != 0)
            if (errno != EINTR)
                return fail(last_os_error_text());
        struct stat info{};
        if (::fstat(lock->get(), &info) != 0)
            return fail(last_os_error_text());
        if (info.st_nlink > 0)
            return ConsoleFolder{std::move(*lock), std::move(folder)};
        folder.keep();  // removed by the sweep
    }
    return fail(std::move(error));
}

// The number in a small file written by the script, or nothing while it is absent or partial.
std::optional<int> read_number(const std::string& path) {
    auto bytes = read_regular_file_limited(path, 64);
    if (!bytes || bytes->empty() || bytes->back() != '\n')
        return std::nullopt;
    try {
        return std::stoi(*bytes);
    } catch (...) {
        return std::nullopt;
    }
}

struct StartedConsole {
    UniqueFd lock;  // on the folder, held until after its removal
    TemporaryFolder folder;
    ChildProcess terminal;
};

Result<StartedConsole> start_console(const std::string& terminal, const ProcessCommand& command,
                                     ChildLifetime lifetime) {
    auto [lock, folder] = TRY(create_console_folder());
    ProcessEnvironment environment = ProcessEnvironment::of_this_process();
    std::string script_path = join_path(folder.path(), "run.sh");
    UniqueFd script = TRY(open_no_follow(script_path, O_WRONLY | O_CREAT | O_EXCL, 0700));
    TRY(write_all(script.get(), console_script(command, environment, folder.path())));
    script = UniqueFd();
    ProcessCommand terminal_command{terminal, {"-e", script_path}, folder.path(), environment};
    ChildProcess child = TRY(ChildProcess::spawn(terminal_command, ChildStream::Null,
                                                 ChildStream::Null, ChildStream::Null, lifetime));
    return StartedConsole{std::move(lock), std::move(folder), std::move(child)};
}

// How watching a console ended.
struct ConsoleEnd {
    enum class Kind { Ended, TimedOut, Cancelled } kind = Kind::Ended;
    int exit_code = 0;              // Ended: the command's code, or CONSOLE_CLOSED_EXIT_CODE
    std::optional<int> script_pid;  // the script's process, once it had written it
};

// Waits until the console's command has ended (its status file is written), its script has gone
// without one (the window was closed), the terminal failed before it started the script, the
// deadline passes or the cancel fires; polls every `interval`.
ConsoleEnd watch_console(StartedConsole& console, std::chrono::milliseconds interval,
                         std::optional<Clock::time_point> deadline, const ProcessCancel* cancel) {
    std::string status_path = join_path(console.folder.path(), "status");
    ConsoleEnd end;
    std::optional<int> terminal_exit;
    for (;;) {
        if (std::optional<int> code = read_number(status_path)) {
            end.exit_code = *code;
            return end;
        }
        if (!end.script_pid)
            end.script_pid = read_number(join_path(console.folder.path(), "pid"));
        if (!terminal_exit) {
            auto exited = console.terminal.try_exit();
            if (exited && *exited)
                terminal_exit = **exited;
        }
        bool script_gone = end.script_pid && ::kill(*end.script_pid, 0) != 0 && errno == ESRCH;
        // A terminal that failed before it started the script will never start it.
        bool never_started = !end.script_pid && terminal_exit && *terminal_exit != 0;
        if (script_gone || never_started) {
            end.exit_code = read_number(status_path).value_or(CONSOLE_CLOSED_EXIT_CODE);
            return end;
        }
        if (deadline && Clock::now() >= *deadline && process_limit_may_act()) {
            end.kind = ConsoleEnd::Kind::TimedOut;
            return end;
        }
        pollfd wake{cancel ? cancel->fd() : -1, POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(interval.count())) > 0) {
            end.kind = ConsoleEnd::Kind::Cancelled;
            return end;
        }
    }
}

}  // namespace

// The folders of consoles opened without a waiter whose command has not ended yet. Whoever takes
// a folder out of the set removes it: its watcher when the command ends, or the launcher when the
// program ends first.
struct TerminalConsoleLauncher::OpenFolders {
    std::mutex mutex;
    std::set<std::string> folders;

    // True when the folder was still listed (and is now the caller's to remove).
    bool take(const std::string& folder) {
        std::lock_guard lock(mutex);
        return folders.erase(folder) == 1;
    }
};

TerminalConsoleLauncher::TerminalConsoleLauncher(std::string terminal)
    : m_terminal(std::move(terminal)), m_open(std::make_shared<OpenFolders>()) {}

TerminalConsoleLauncher::~TerminalConsoleLauncher() {
    remove_open_console_folders();
}

void TerminalConsoleLauncher::remove_open_console_folders() {
    std::set<std::string> folders;
    {
        std::lock_guard lock(m_open->mutex);
        folders.swap(m_open->folders);
    }
    for (const std::string& folder : folders) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string console_folder_root() {
    std::error_code error;
    std::filesystem::path root = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : root.string();
}

size_t remove_abandoned_console_folders(const std::string& root) {
    auto root_fd = open_no_follow(root, O_RDONLY | O_DIRECTORY);
    if (!root_fd)
        return 0;
    return remove_unlocked_folders(root_fd->get(), CONSOLE_FOLDER_NAME);
}

std::string shell_quote(std::string_view word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string console_script(const ProcessCommand& command,
                           const ProcessEnvironment& terminal_environment,
                           const std::string& folder) {
    std::string status = join_path(folder, "status");
    std::string script = "#!/bin/sh\n";
    script += "printf '%s\\n' \"$$\" > " + shell_quote(join_path(folder, "pid")) + "\n";
    for (const std::string& entry : terminal_environment.entries()) {
        std::string_view name = name_of(entry);
        if (is_shell_name(name) && !command.environment.get(name))
            script += "unset " + shell_quote(name) + "\n";
    }
    for (const std::string& entry : command.environment.entries()) {
        std::string_view name = name_of(entry);
        std::string value = entry.substr(name.size() + 1);
        if (is_shell_name(name) && terminal_environment.get(name) != value)
            script += "export " + shell_quote(entry) + "\n";
    }
    std::string run;
    run += shell_quote(command.program);
    for (const std::string& argument : command.arguments)
        run += " " + shell_quote(argument);
    script += "if cd -- " + shell_quote(command.working_folder) + "; then " + run +
              "; code=$?; else code=126; fi\n";
    // Silent: the folder may have been removed already when the program ended first.
    script += "{ printf '%s\\n' \"$code\" > " + shell_quote(status + ".tmp") + " && mv -f " +
              shell_quote(status + ".tmp") + " " + shell_quote(status) + "; } 2>/dev/null\n";
    return script;
}

Result<void> TerminalConsoleLauncher::open(const ProcessCommand& command) {
    StartedConsole console = TRY(start_console(m_terminal, command, ChildLifetime::MayOutlive));
    {
        std::lock_guard lock(m_open->mutex);
        m_open->folders.insert(console.folder.path());
    }
    // Nobody waits for this console: a thread of its own removes the folder once the command has
    // ended, and then collects the terminal when it exits so that it leaves no zombie. The
    // terminal is never killed before it exits; the user closes it.
    std::thread([open = m_open, console = std::move(console)]() mutable {
        (void)watch_console(console, OPEN_WATCH_INTERVAL, std::nullopt, nullptr);
        if (open->take(console.folder.path()))
            console.folder.remove();
        else
            console.folder.keep();  // the launcher has removed it when the program ended
        [[maybe_unused]] auto exited = console.terminal.wait_exit(std::nullopt);
    }).detach();
    return {};
}

std::expected<int, ConsoleFailure> TerminalConsoleLauncher::run(
    const ProcessCommand& command, std::optional<Clock::time_point> deadline,
    std::shared_ptr<ProcessCancel> cancel) {
    auto started = start_console(m_terminal, command, ChildLifetime::EndsWithProgram);
    if (!started)
        return std::unexpected(ConsoleFailure{ConsoleFailureKind::Start, started.error()});
    ConsoleEnd end = watch_console(*started, WATCH_INTERVAL, deadline, cancel.get());
    if (end.kind == ConsoleEnd::Kind::Ended)
        return end.exit_code;
    if (end.script_pid && *end.script_pid > 0) {
        // The terminal starts the script as the leader of a session of its own.
        ::kill(-*end.script_pid, SIGKILL);
        ::kill(*end.script_pid, SIGKILL);
    }
    return std::unexpected(ConsoleFailure{end.kind == ConsoleEnd::Kind::TimedOut
                                              ? ConsoleFailureKind::TimedOut
                                              : ConsoleFailureKind::Cancelled,
                                          {}});
}

}  // namespace quillet
