// Console windows: the script recreates the command's environment, folder and words exactly and
// records the exit code; the launcher reads that code, counts a console that went away as a
// failure and kills everything on time-out; an opened console's private folder goes once its
// command has ended, when its terminal gives up, or when the program ends first, and a start-up
// sweep removes only the folders that ended processes left. The last test opens a real xterm on a
// virtual display.
#include "base/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/eventually.h"
#include "support/limit_hold.h"
#include "support/proc_files.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::process_gone;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// The command of a console: prints its folder, two variables and its last argument, then exits 7.
ProcessCommand reporting_command(const std::string& folder) {
    ProcessEnvironment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("CODEX_HOME", "/home/it's here");
    return ProcessCommand{
        "/bin/sh",
        {"-c",
         "pwd; printf '%s\\n' \"$CODEX_HOME\" \"${OPENAI_API_KEY-unset}\" \"$1\"; "
         "exit 7",
         "sh", "a 'quoted' $HOME `word`"},
        folder,
        environment};
}

TEST(ConsoleScript, RecreatesTheCommandExactlyAndRecordsItsExitCode) {
    TempFolder temp;
    std::string folder = std::filesystem::canonical(temp.path()).string();
    std::string work = folder + "/it's work";
    std::filesystem::create_directory(work);
    ProcessEnvironment terminal;
    terminal.set("PATH", "/usr/bin:/bin");
    terminal.set("OPENAI_API_KEY", "sk-secret");
    terminal.set("CODEX_HOME", "/elsewhere");
    terminal.set("NOT-A-NAME", "x");  // no shell can unset it; the script must still run

    std::string script = console_script(reporting_command(work), terminal, folder);
    write_bytes(temp.path() / "run.sh", script);
    // Run the script as a terminal would, with the terminal's environment.
    auto run = run_process(ProcessCommand{"/bin/sh", {folder + "/run.sh"}, "/", terminal},
                           std::nullopt, RunLimits{});
    ASSERT_TRUE(run.has_value()) << run.error().detail;
    EXPECT_EQ(run->stdout_bytes, work + "\n/home/it's here\nunset\na 'quoted' $HOME `word`\n");
    EXPECT_EQ(read_bytes(temp.path() / "status"), "7\n");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "status.tmp"));
    EXPECT_EQ(read_bytes(temp.path() / "pid").empty(), false);
}

// A stand-in terminal: `fake-term -e <script>` runs the script as the leader of a new session,
// as a real terminal does.
std::string stand_in_terminal(const TempFolder& temp) {
    std::filesystem::path path = temp.path() / "fake-term";
    write_bytes(path, "#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec setsid \"$@\"\n");
    chmod(path.c_str(), 0700);
    return path.string();
}

TEST(TerminalConsoleLauncher, ExitCodeClosedWindowAndStartFailure) {
    TempFolder temp;
    TerminalConsoleLauncher launcher(stand_in_terminal(temp));
    ProcessCommand exits = reporting_command(temp.path().string());
    ProcessCommand closed = exits;
    // The console's shell dies before the command ends, as when the window is closed.
    closed.arguments = {"-c", "kill -KILL $PPID; sleep 5"};

    auto exit_code = launcher.run(exits, std::nullopt, nullptr);
    ASSERT_TRUE(exit_code.has_value()) << exit_code.error().detail;
    EXPECT_EQ(*exit_code, 7);
    auto closed_code = launcher.run(closed, std::nullopt, nullptr);
    ASSERT_TRUE(closed_code.has_value()) << closed_code.error().detail;
    EXPECT_EQ(*closed_code, CONSOLE_CLOSED_EXIT_CODE);

    TerminalConsoleLauncher missing((temp.path() / "no-terminal").string());
    auto failed = missing.run(exits, std::nullopt, nullptr);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, ConsoleFailureKind::Start);
    EXPECT_EQ(failed.error().detail, "No such file or directory (os error 2)");
}

TEST(TerminalConsoleLauncher, TimeOutKillsTheConsolesProcesses) {
    TempFolder temp;
    TerminalConsoleLauncher launcher(stand_in_terminal(temp));
    std::filesystem::path marker = temp.path() / "started";
    ProcessCommand hangs = reporting_command(temp.path().string());
    hangs.arguments = {"-c", "echo $$ > " + shell_quote(marker.string()) + "; exec sleep 1000"};
    // The limit passes almost at once but acts only once the command has written its pid, so
    // that its end afterwards proves the time-out killed it.
    ScopedProcessLimitHold hold(
        testing::process_hold_until([&] { return read_bytes(marker).ends_with('\n'); }));
    auto outcome = launcher.run(hangs, std::chrono::steady_clock::now() + 1ms, nullptr);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, ConsoleFailureKind::TimedOut);
    std::string pid = read_bytes(marker);
    ASSERT_TRUE(pid.ends_with('\n')) << "the command was not running at the time-out";
    EXPECT_TRUE(eventually([&] { return process_gone(std::stoi(pid)); }));
}

// The system temporary folder of one test: TMPDIR points into a fresh folder until the end.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder() {
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        ::setenv("TMPDIR", m_folder.path().c_str(), 1);
    }
    ~PrivateTemporaryFolder() {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_folder.path(); }

    // The consoles' private folders in it.
    std::vector<std::filesystem::path> console_folders() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
            if (entry.path().filename().string().starts_with("quillet-console-"))
                found.push_back(entry.path());
        return found;
    }

private:
    TempFolder m_folder;
    std::optional<std::string> m_old;
};

// A console command that waits until the test writes a line to its FIFO.
class GatedCommand {
public:
    GatedCommand(const TempFolder& temp, const std::string& name)
        : m_fifo((temp.path() / name).string()) {
        ::mkfifo(m_fifo.c_str(), 0600);
        m_command = reporting_command(temp.path().string());
        m_command.arguments = {"-c", "read line < " + shell_quote(m_fifo) +
                                         " && echo \"$line\" > " + shell_quote(m_fifo + ".passed")};
    }
    // A command still held at its FIFO is let go.
    ~GatedCommand() {
        if (m_writer >= 0)
            open();
    }
    GatedCommand(const GatedCommand&) = delete;
    GatedCommand& operator=(const GatedCommand&) = delete;

    const ProcessCommand& command() const { return m_command; }
    // Waits until the command runs and waits at its FIFO.
    bool waiting() {
        // A FIFO opens for writing without blocking only once a reader holds it open.
        return m_writer >= 0 || eventually([&] {
                   m_writer = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                   return m_writer >= 0;
               });
    }
    // Whether the command has taken the line.
    bool passed() const { return read_bytes(m_fifo + ".passed") == "go\n"; }
    // Lets the command end, once it waits.
    bool open() {
        if (!waiting())
            return false;
        (void)!::write(m_writer, "go\n", 3);
        ::close(m_writer);
        m_writer = -1;
        return true;
    }

private:
    std::string m_fifo;
    ProcessCommand m_command;
    int m_writer = -1;
};

TEST(TerminalConsoleLauncher, AnOpenedConsolesFolderGoesWhenItsCommandEndsOrItsTerminalGivesUp) {
    PrivateTemporaryFolder temporary;
    TempFolder temp;
    TerminalConsoleLauncher launcher(stand_in_terminal(temp));
    GatedCommand gated(temp, "gate");
    ASSERT_TRUE(launcher.open(gated.command()));
    auto folders = temporary.console_folders();
    ASSERT_EQ(folders.size(), 1u);
    ASSERT_TRUE(gated.open());
    EXPECT_TRUE(eventually([&] { return temporary.console_folders().empty(); }));

    // A terminal that fails before it starts the script.
    std::filesystem::path failing = temp.path() / "failing-term";
    write_bytes(failing, "#!/bin/sh\nexit 1\n");
    chmod(failing.c_str(), 0700);
    TerminalConsoleLauncher giving_up(failing.string());
    ASSERT_TRUE(giving_up.open(reporting_command(temp.path().string())));
    EXPECT_TRUE(eventually([&] { return temporary.console_folders().empty(); }));
}

TEST(TerminalConsoleLauncher, FoldersOfConsolesStillOpenGoWhenTheProgramEnds) {
    PrivateTemporaryFolder temporary;
    TempFolder temp;
    std::optional<GatedCommand> gated[2];
    gated[0].emplace(temp, "first gate");
    gated[1].emplace(temp, "second gate");
    {
        TerminalConsoleLauncher launcher(stand_in_terminal(temp));
        ASSERT_TRUE(launcher.open(gated[0]->command()));
        ASSERT_TRUE(gated[0]->waiting());
        ASSERT_EQ(temporary.console_folders().size(), 1u);
        launcher.remove_open_console_folders();
        EXPECT_TRUE(temporary.console_folders().empty());
        // Dropping the launcher does the same.
        ASSERT_TRUE(launcher.open(gated[1]->command()));
        ASSERT_TRUE(gated[1]->waiting());
        ASSERT_EQ(temporary.console_folders().size(), 1u);
    }
    EXPECT_TRUE(temporary.console_folders().empty());
    // The consoles themselves were left running: their commands still take the line and end.
    for (auto& command : gated) {
        ASSERT_TRUE(command->open());
        EXPECT_TRUE(eventually([&] { return command->passed(); }));
    }
}

// Only the leftovers of ended processes go: folders of the exact name, owned by this user and
// unlocked. A console still open here, names of another form, links, files and another user's
// folder stay.
TEST(TerminalConsoleLauncher, StartUpSweepRemovesOnlyAbandonedFolders) {
    PrivateTemporaryFolder temporary;
    TempFolder temp;
    const std::filesystem::path root = temporary.path();
    TerminalConsoleLauncher launcher(stand_in_terminal(temp));
    GatedCommand gated(temp, "gate");
    ASSERT_TRUE(launcher.open(gated.command()));
    ASSERT_TRUE(gated.waiting());
    ASSERT_EQ(temporary.console_folders().size(), 1u);
    const std::filesystem::path open_console = temporary.console_folders()[0];

    std::filesystem::create_directories(root / "quillet-console-Ab3xY9" / "inner");
    write_bytes(root / "quillet-console-Ab3xY9" / "inner" / "run.sh", "x");
    std::vector<std::string> kept = {"quillet-console-Ab3xY", "quillet-console-Ab3xY9Z",
                                     "quillet-console-Ab3_Y9", "Quillet-console-Ab3xY9"};
    for (const std::string& name : kept)
        std::filesystem::create_directory(root / name);
    std::filesystem::create_directory(temp.path() / "target");
    write_bytes(temp.path() / "target" / "keep", "x");
    std::filesystem::create_directory_symlink(temp.path() / "target",
                                              root / "quillet-console-Link01");
    write_bytes(root / "quillet-console-File01", "x");
    kept.insert(kept.end(), {"quillet-console-Link01", "quillet-console-File01"});
    if (::geteuid() == 0) {
        std::filesystem::create_directory(root / "quillet-console-Other1");
        ASSERT_EQ(::chown((root / "quillet-console-Other1").c_str(), 65534, 65534), 0);
        kept.push_back("quillet-console-Other1");
    }

    EXPECT_EQ(remove_abandoned_console_folders(root.string()), 1u);
    EXPECT_FALSE(std::filesystem::exists(root / "quillet-console-Ab3xY9"));
    EXPECT_TRUE(std::filesystem::exists(open_console / "run.sh"));
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(root / name))) << name;
    EXPECT_EQ(read_bytes(temp.path() / "target" / "keep"), "x");

    // Once its command has ended the open console's folder is the launcher's to remove as before.
    ASSERT_TRUE(gated.open());
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(open_console); }));
}

// One real console: Debian's xterm on an Xvfb display. Skipped where either is missing.
TEST(TerminalConsoleLauncher, RealXtermOnAVirtualDisplay) {
    if (access("/usr/bin/xterm", X_OK) != 0 || access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "xterm or Xvfb is not installed (scripts/packages.txt lists both)";
    ProcessEnvironment environment = ProcessEnvironment::of_this_process();
    auto xvfb = ChildProcess::spawn(
        ProcessCommand{"/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp"}, "/", environment},
        ChildStream::Null, ChildStream::Pipe);
    ASSERT_TRUE(xvfb.has_value()) << xvfb.error();
    auto display = xvfb->read_line(32, std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(display.has_value());
    ASSERT_EQ(display->end, LineEnd::LineFeed);
    std::string name = ":" + display->bytes.substr(0, display->bytes.size() - 1);

    const char* old_display = std::getenv("DISPLAY");
    std::optional<std::string> saved =
        old_display ? std::optional<std::string>(old_display) : std::nullopt;
    setenv("DISPLAY", name.c_str(), 1);
    PrivateTemporaryFolder temporary;
    TempFolder temp;
    TerminalConsoleLauncher launcher("/usr/bin/xterm");
    auto code = launcher.run(reporting_command(temp.path().string()),
                             std::chrono::steady_clock::now() + 120s, nullptr);
    size_t after_run = temporary.console_folders().size();
    GatedCommand gated(temp, "gate");
    Result<void> opened = launcher.open(gated.command());
    if (saved)
        setenv("DISPLAY", saved->c_str(), 1);
    else
        unsetenv("DISPLAY");
    ASSERT_TRUE(code.has_value()) << code.error().detail;
    EXPECT_EQ(*code, 7);
    EXPECT_EQ(after_run, 0u);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(temporary.console_folders().size(), 1u);
    ASSERT_TRUE(gated.open());
    EXPECT_TRUE(eventually([&] { return temporary.console_folders().empty(); }));
}

}  // namespace
}  // namespace quillet
