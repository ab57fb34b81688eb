// Console windows: the script recreates the command's environment, folder and words exactly and
// records the exit code; the launcher reads that code, counts a console that went away as a
// failure and kills everything on time-out. The last test opens a real xterm on a virtual display.
#include "base/console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/eventually.h"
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
    auto outcome = launcher.run(hangs, std::chrono::steady_clock::now() + 300ms, nullptr);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, ConsoleFailureKind::TimedOut);
    // When the command had started by then, it must be gone now.
    std::string pid = read_bytes(marker);
    if (!pid.empty()) {
        EXPECT_TRUE(eventually([&] { return process_gone(std::stoi(pid)); }));
    }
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
    TempFolder temp;
    TerminalConsoleLauncher launcher("/usr/bin/xterm");
    auto code = launcher.run(reporting_command(temp.path().string()),
                             std::chrono::steady_clock::now() + 120s, nullptr);
    if (saved)
        setenv("DISPLAY", saved->c_str(), 1);
    else
        unsetenv("DISPLAY");
    ASSERT_TRUE(code.has_value()) << code.error().detail;
    EXPECT_EQ(*code, 7);
}

}  // namespace
}  // namespace quillet
