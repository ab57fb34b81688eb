// Child processes: streams fed and drained together, the output cap at its exact edge, the group
// killed on a time limit or a cancel (checked in /proc), start failures, the exact environment and
// folder, no leaked descriptors, and the line reader of a long-lived child.
#include "base/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/eventually.h"
#include "support/limit_hold.h"
#include "support/proc_files.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::process_hold_until;
using testing::read_proc_file;
using testing::stat_shows_no_live_process;
using testing::TempFolder;

ProcessCommand shell(const std::string& script, std::string folder = "/") {
    ProcessEnvironment environment;
    environment.set("PATH", "/usr/bin:/bin");
    return ProcessCommand{"/bin/sh", {"-c", script}, std::move(folder), std::move(environment)};
}

RunLimits limits_with_deadline(std::chrono::milliseconds after) {
    RunLimits limits;
    limits.deadline = std::chrono::steady_clock::now() + after;
    return limits;
}

// Pids of live (not zombie) processes whose command line is exactly `argv`.
std::vector<pid_t> live_processes(const std::vector<std::string>& argv) {
    std::string wanted;
    for (const std::string& word : argv)
        wanted += word + '\0';
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string text = read_proc_file(entry.path() / "cmdline");
        std::string stat_text = read_proc_file(entry.path() / "stat");
        if (text == wanted && !stat_shows_no_live_process(stat_text))
            found.push_back(std::stoi(name));
    }
    return found;
}

// A sleep that no other process on the machine runs: its duration names this test.
std::vector<std::string> unique_sleep(int salt) {
    return {"sleep", std::to_string(900'000 + getpid() % 50'000 * 10 + salt)};
}

TEST(RunProcess, FeedsTwoMebibytesWhileTheChildWritesTwoMebibytesFirst) {
    // The child writes all its output before it reads any input: a runner that wrote its input
    // first would block on a full pipe forever.
    std::string input(2 * 1024 * 1024, 'q');
    auto run = run_process(shell("head -c 2097152 /dev/zero; wc -c >&2"), input, RunLimits{});
    ASSERT_TRUE(run.has_value()) << run.error().detail;
    EXPECT_EQ(run->stdout_bytes.size(), 2'097'152u);
    EXPECT_EQ(run->stderr_bytes, "2097152\n");
    EXPECT_EQ(run->exit_code, 0);
}

TEST(RunProcess, OutputCapAndStderrKeep) {
    struct Case {
        std::string script;
        bool too_large;
        size_t stdout_size;
        size_t stderr_size;
    } cases[] = {
        {"head -c 2097152 /dev/zero", false, 2'097'152, 0},
        {"head -c 2097153 /dev/zero", true, 0, 0},
        {"head -c 9000000 /dev/zero; sleep 1000", true, 0, 0},
        {"head -c 100000 /dev/zero >&2", false, 0, 16'384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto run = run_process(shell(c.script), std::nullopt, RunLimits{});
        if (c.too_large) {
            ASSERT_FALSE(run.has_value());
            EXPECT_EQ(run.error().kind, ProcessFailureKind::OutputTooLarge);
            continue;
        }
        ASSERT_TRUE(run.has_value()) << run.error().detail;
        EXPECT_EQ(run->stdout_bytes.size(), c.stdout_size);
        EXPECT_EQ(run->stderr_bytes.size(), c.stderr_size);
        EXPECT_EQ(run->exit_code, 0);
    }
}

TEST(RunProcess, InputAndExitCodes) {
    std::string big(2 * 1024 * 1024, 'x');
    struct Case {
        std::string script;
        std::optional<std::string_view> input;
        std::string stdout_bytes;
        int exit_code;
    } cases[] = {
        {"cat", std::nullopt, "", 0},             // no input: end of input at once
        {"cat", "", "", 0},                       // empty input: a pipe closed at once
        {"cat", "hello", "hello", 0},             // input written and closed
        {"echo done", big, "done\n", 0},          // the child never reads: a broken pipe is fine
        {"exit 3", std::nullopt, "", 3},          // non-zero exit is a value, not a failure
        {"kill -TERM $$", std::nullopt, "", 143}  // ended by a signal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto run = run_process(shell(c.script), c.input, RunLimits{});
        ASSERT_TRUE(run.has_value()) << run.error().detail;
        EXPECT_EQ(run->stdout_bytes, c.stdout_bytes);
        EXPECT_EQ(run->exit_code, c.exit_code);
    }
}

TEST(RunProcess, TimeLimitKillsAHungChildAndItsGrandchild) {
    std::vector<std::string> sleeper = unique_sleep(1);
    std::string script = sleeper[0] + " " + sleeper[1] + " & " + sleeper[0] + " " + sleeper[1];
    // The deadline passes almost at once but acts only once both sleeps are alive, so that their
    // absence afterwards proves they were killed rather than never started.
    bool both_alive = false;
    ScopedProcessLimitHold hold(
        process_hold_until([&] { return both_alive = live_processes(sleeper).size() == 2; }));
    auto outcome = run_process(shell(script), std::nullopt, limits_with_deadline(1ms));
    ASSERT_TRUE(both_alive);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, ProcessFailureKind::TimedOut);
    EXPECT_TRUE(eventually([&] { return live_processes(sleeper).empty(); }));
}

TEST(RunProcess, CancelKillsTheGroupAtOnce) {
    std::vector<std::string> sleeper = unique_sleep(2);
    std::string script = sleeper[0] + " " + sleeper[1] + " & " + sleeper[0] + " " + sleeper[1];
    auto cancel = ProcessCancel::create();
    ASSERT_TRUE(cancel.has_value());
    RunLimits limits;
    limits.cancel = *cancel;
    std::optional<std::expected<ProcessOutput, ProcessFailure>> outcome;
    std::thread runner([&] { outcome = run_process(shell(script), "input", limits); });
    bool both_alive = eventually([&] { return live_processes(sleeper).size() == 2; });
    (*cancel)->cancel();
    runner.join();
    ASSERT_TRUE(both_alive);
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().kind, ProcessFailureKind::Cancelled);
    EXPECT_TRUE(eventually([&] { return live_processes(sleeper).empty(); }));
}

TEST(RunProcess, StartFailures) {
    TempFolder folder;
    ProcessCommand missing_program = shell("true");
    missing_program.program = (folder.path() / "no-such-program").string();
    ProcessCommand not_on_path = shell("true");
    not_on_path.program = "quillet-no-such-program";
    ProcessCommand missing_folder = shell("true", (folder.path() / "gone").string());
    for (const ProcessCommand& command : {missing_program, not_on_path, missing_folder}) {
        auto run = run_process(command, std::nullopt, RunLimits{});
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error().kind, ProcessFailureKind::Start);
        EXPECT_EQ(run.error().detail, "No such file or directory (os error 2)");
    }
}

TEST(PathSearch, OnlyAbsoluteFoldersAreSearched) {
    EXPECT_EQ(path_search_folders("bin::/usr/bin:./x:/opt/tools/:~/bin:"),
              (std::vector<std::string>{"/usr/bin", "/opt/tools/"}));
    EXPECT_EQ(path_search_folders(""), std::vector<std::string>{});
}

TEST(RunProcess, BareProgramsAreFoundInAbsolutePathFoldersOnly) {
    TempFolder folder;
    const std::filesystem::path bin = folder.path() / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(folder.path() / "shadow/tool");  // a folder is no program
    {
        std::ofstream script(bin / "tool");
        script << "#!/bin/sh\necho found\n";
    }
    std::filesystem::permissions(bin / "tool", std::filesystem::perms::owner_all);
    const std::string relative_bin =
        std::filesystem::relative(bin, std::filesystem::current_path()).string();
    ASSERT_FALSE(relative_bin.starts_with('/'));

    auto run_tool = [&](const std::string& path) {
        ProcessCommand command = shell("true");
        command.program = "tool";
        command.environment.set("PATH", path);
        return run_process(command, std::nullopt, RunLimits{});
    };
    auto found = run_tool((folder.path() / "shadow").string() + ":" + bin.string());
    ASSERT_TRUE(found.has_value()) << found.error().detail;
    EXPECT_EQ(found->stdout_bytes, "found\n");
    auto relative = run_tool(relative_bin);
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error().detail, "No such file or directory (os error 2)");
    EXPECT_EQ(find_on_path("tool", relative_bin + ":" + bin.string()), (bin / "tool").string());
}

TEST(RunProcess, EnvironmentFolderAndDescriptorsAreExactlyAsGiven) {
    TempFolder folder;
    std::string real_folder = std::filesystem::canonical(folder.path()).string();
    // A descriptor the caller left inheritable must still not reach the child.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);

    ProcessEnvironment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("SPACED", "two words");
    environment.set("PATH", "/bin:/usr/bin");  // replaced in place
    ProcessCommand command{"env", {}, real_folder, environment};
    auto env_run = run_process(command, std::nullopt, RunLimits{});
    ProcessCommand pwd{"pwd", {"-P"}, real_folder, environment};
    auto pwd_run = run_process(pwd, std::nullopt, RunLimits{});
    // `ls` of its own descriptor folder shows 0, 1, 2 and the one it opened to list it.
    ProcessCommand fds{"ls", {"/proc/self/fd"}, real_folder, environment};
    auto fd_run = run_process(fds, std::nullopt, RunLimits{});
    ::close(leaked);

    ASSERT_TRUE(env_run.has_value()) << env_run.error().detail;
    EXPECT_EQ(env_run->stdout_bytes, "PATH=/bin:/usr/bin\nSPACED=two words\n");
    ASSERT_TRUE(pwd_run.has_value()) << pwd_run.error().detail;
    EXPECT_EQ(pwd_run->stdout_bytes, real_folder + "\n");
    ASSERT_TRUE(fd_run.has_value()) << fd_run.error().detail;
    EXPECT_EQ(fd_run->stdout_bytes, "0\n1\n2\n3\n");
}

TEST(ChildProcess, LinesLimitsAndEnd) {
    auto child = ChildProcess::spawn(shell("cat"), ChildStream::Pipe, ChildStream::Pipe);
    ASSERT_TRUE(child.has_value()) << child.error();
    ASSERT_TRUE(child->write("one\ntwo\n0123456789tail").has_value());
    child->close_input();
    struct Step {
        size_t max_bytes;
        std::string bytes;
        LineEnd end;
    } steps[] = {
        {100, "one\n", LineEnd::LineFeed},
        {4, "two\n", LineEnd::LineFeed},      // the line feed counts against the limit
        {10, "0123456789", LineEnd::Limit},   // the rest of the line stays for the next read
        {100, "tail", LineEnd::EndOfStream},  // a last line without a line feed
        {100, "", LineEnd::EndOfStream},
    };
    for (const Step& step : steps) {
        auto line = child->read_line(step.max_bytes);
        ASSERT_TRUE(line.has_value()) << line.error();
        EXPECT_EQ(line->bytes, step.bytes);
        EXPECT_EQ(line->end, step.end);
    }
    auto exit = child->wait_exit(std::nullopt);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, std::optional<int>(0));
}

TEST(ProcessLimitHold, APassedLimitActsOnTheHoldsYesWhileItsGuardLasts) {
    auto child =
        ChildProcess::spawn(shell("exec sleep 1000"), ChildStream::Null, ChildStream::Null);
    ASSERT_TRUE(child.has_value()) << child.error();
    auto still_running = [](const Result<std::optional<int>>& exit) {
        return exit.has_value() && !exit->has_value();
    };
    int asked = 0;
    {
        ScopedProcessLimitHold hold([&] { return ++asked == 3; });
        // Asking whether the child has exited is no limit: it never waits for the hold.
        EXPECT_TRUE(still_running(child->try_exit()));
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(still_running(child->wait_exit(std::chrono::steady_clock::now())));
        EXPECT_EQ(asked, 3);
    }
    EXPECT_TRUE(process_limit_may_act());
    EXPECT_TRUE(still_running(child->wait_exit(std::chrono::steady_clock::now())));
    EXPECT_EQ(asked, 3);
}

TEST(ChildProcess, DeadlinesAndDroppingKillTheGroup) {
    std::vector<std::string> sleeper = unique_sleep(3);
    std::string script = sleeper[0] + " " + sleeper[1] + " & cat";
    {
        auto child = ChildProcess::spawn(shell(script), ChildStream::Pipe, ChildStream::Pipe);
        ASSERT_TRUE(child.has_value()) << child.error();
        auto line = child->read_line(100, std::chrono::steady_clock::now() + 10ms);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->end, LineEnd::TimedOut);
        auto exit = child->wait_exit(std::chrono::steady_clock::now() + 10ms);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(*exit, std::nullopt);
        // A line that arrives after a timed-out read is still read whole.
        ASSERT_TRUE(child->write("late\n").has_value());
        auto late = child->read_line(100);
        ASSERT_TRUE(late.has_value());
        EXPECT_EQ(late->bytes, "late\n");
        ASSERT_TRUE(eventually([&] { return live_processes(sleeper).size() == 1; }));
    }
    EXPECT_TRUE(eventually([&] { return live_processes(sleeper).empty(); }));
}

TEST(ChildProcess, WritingToAChildThatClosedItsInputFails) {
    auto child = ChildProcess::spawn(shell("exec 0<&-; echo closed; exec sleep 1000"),
                                     ChildStream::Pipe, ChildStream::Pipe);
    ASSERT_TRUE(child.has_value()) << child.error();
    auto line = child->read_line(100);
    ASSERT_TRUE(line.has_value());
    ASSERT_EQ(line->bytes, "closed\n");
    auto written = child->write("x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
}

TEST(RunWithTimeout, ExitCodesAndStandardStreamsOnTheNullDevice) {
    // Every stream is the null device: reading input ends at once, output goes nowhere.
    const std::pair<const char*, int> cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -9 $$", 128 + 9},
        {"test \"$(cat)\" = '' && test -c /proc/self/fd/1 && test -c /proc/self/fd/2 && exit 7", 7},
    };
    for (const auto& [script, code] : cases) {
        auto run = run_with_timeout(shell(script), 60s, "the step");
        ASSERT_TRUE(run.has_value()) << script << ": " << run.error();
        EXPECT_EQ(*run, code) << script;
    }
}

TEST(RunWithTimeout, StartFailureAndTimeLimitNameTheStep) {
    ProcessCommand missing = shell("true");
    missing.program = "/nonexistent/quillet-program";
    auto not_started = run_with_timeout(missing, 60s, "Widget check");
    ASSERT_FALSE(not_started.has_value());
    EXPECT_EQ(not_started.error(),
              "Could not start Widget check: No such file or directory (os error 2)");

    std::vector<std::string> sleeper = unique_sleep(3);
    std::string script = sleeper[0] + " " + sleeper[1] + " & " + sleeper[0] + " " + sleeper[1];
    // The limit passes almost at once but acts only once both sleeps are alive, so that their
    // absence afterwards proves the whole group was killed.
    bool both_alive = false;
    ScopedProcessLimitHold hold(
        process_hold_until([&] { return both_alive = live_processes(sleeper).size() == 2; }));
    Result<int> outcome = run_with_timeout(shell(script), 1ms, "Widget check");
    ASSERT_TRUE(both_alive);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(),
              "Widget check took too long. Check your connection and installation restrictions, "
              "then retry.");
    EXPECT_TRUE(eventually([&] { return live_processes(sleeper).empty(); }));
}

}  // namespace
}  // namespace quillet
