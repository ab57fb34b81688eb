// The Git runner against fake "git" programs first on PATH: the fixed command line, environment
// and null input; a Git that hangs (killed with its group at the limit); one that floods both
// pipes past their caps; one that leaves a grandchild outside its group holding standard output;
// and no Git at all.
#include "integrations/git_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/eventually.h"
#include "support/limit_hold.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

// The failure sentence, or "(succeeded)".
template <typename T>
std::string failure(const Result<T>& result) {
    return result ? std::string("(succeeded)") : result.error();
}

using testing::eventually;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// A folder holding an executable "git" shell script, and run options whose PATH is that folder
// followed by the system folders (for the tools the script uses).
struct FakeGit {
    TempFolder temp;
    GitRunOptions options;

    explicit FakeGit(const std::string& script) {
        std::filesystem::path program = temp.path() / "git";
        write_bytes(program, "#!/bin/sh\n" + script);
        chmod(program.c_str(), 0755);
        options.environment.set("PATH", temp.path().string() + ":/usr/bin:/bin");
    }
    std::string file(const std::string& name) const { return (temp.path() / name).string(); }
};

bool process_alive(pid_t pid) {
    std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] != 'Z';
}

TEST(RunGit, FixedOptionsEnvironmentNullInputAndOwnGroup) {
    FakeGit git(R"(printf '[%s]' "$@"; echo
printf 'prompt=%s lc_all=%s language=%s keep=%s\n' "$GIT_TERMINAL_PROMPT" "$LC_ALL" \
  "${LANGUAGE-unset}" "$KEEP_ME"
read -r _ _ _ _ group _ < /proc/$$/stat; [ "$group" != "$CALLER_GROUP" ] && echo own-group
cat; echo "end of input" >&2; exit 7
)");
    // The group is one made for the run (led by the process guard), not the caller's.
    git.options.environment.set("CALLER_GROUP", std::to_string(::getpgrp()));
    git.options.environment.set("LANGUAGE", "de");
    git.options.environment.set("LC_ALL", "de_DE.UTF-8");
    git.options.environment.set("KEEP_ME", "kept");
    auto run = run_git("/some folder", {"log", "-1"}, git.options);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->stdout_bytes,
              "[--no-optional-locks][-c][core.quotepath=false][-c][core.fsmonitor=false][-c]"
              "[core.hooksPath=/dev/null][-c][safe.bareRepository=explicit][-C][/some folder]"
              "[log][-1]\n"
              "prompt=0 lc_all=C language=unset keep=kept\n"
              "own-group\n");
    EXPECT_EQ(run->stderr_bytes, "end of input\n");
    EXPECT_EQ(run->exit_code, 7u);
}

TEST(RunGit, HungGitIsKilledWithItsGroupAtTheLimit) {
    FakeGit git("sleep 1000 & echo $! > \"$0.child\"; echo $$ > \"$0.pid\"; wait\n");
    // The limit passes at the first status poll but acts only once Git has written both pids (its
    // child's first), however long a busy machine takes to start them.
    git.options.limit = std::chrono::seconds(0);
    ScopedProcessLimitHold hold(testing::process_hold_until(
        [&] { return read_bytes(git.file("git.pid")).ends_with('\n'); }));
    auto run = run_git("/", {"status"}, git.options);
    EXPECT_EQ(failure(run), std::string(GIT_TOOK_TOO_LONG));
    ASSERT_TRUE(read_bytes(git.file("git.pid")).ends_with('\n'));
    pid_t child = std::stoi(read_bytes(git.file("git.child")));
    pid_t self = std::stoi(read_bytes(git.file("git.pid")));
    EXPECT_FALSE(process_alive(self));
    EXPECT_TRUE(eventually([&] { return !process_alive(child); }));
}

TEST(RunGit, FloodedPipesAreCutAtTheirCapsAndDrained) {
    FakeGit git("head -c 3000000 /dev/zero; head -c 200000 /dev/zero >&2; echo more; exit 3\n");
    auto run = run_git("/", {"status"}, git.options);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->stdout_bytes, std::string(GIT_STDOUT_CAP, '\0'));
    EXPECT_EQ(run->stderr_bytes, std::string(GIT_STDERR_CAP, '\0'));
    EXPECT_EQ(run->exit_code, 3u);
}

TEST(RunGit, GrandchildOutsideTheGroupHoldingStdoutDoesNotHoldTheRun) {
    // The grandchild starts a session of its own, so killing Git's group does not reach it, and
    // it keeps both pipes open and writes on for ever. Git ends only once the grandchild is out
    // of its group, and the grandchild starts writing only after Git's own line.
    FakeGit git(
        "setsid sh -c 'echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0.grandchild\"\n"
        "  while [ ! -e \"$0.go\" ]; do sleep 0.01; done\n"
        "  while :; do echo noise; done' \"$0\" &\n"
        "while [ ! -e \"$0.grandchild\" ]; do sleep 0.01; done\n"
        "echo finished; touch \"$0.go\"; exit 0\n");
    auto run = run_git("/", {"status"}, git.options);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(git.file("git.grandchild")); }));
    pid_t grandchild = std::stoi(read_bytes(git.file("git.grandchild")));
    kill(grandchild, SIGKILL);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_TRUE(run->stdout_bytes.starts_with("finished\n")) << run->stdout_bytes.substr(0, 40);
    EXPECT_EQ(run->exit_code, 0u);
}

TEST(RunGit, NoGitOnPathIsUnavailable) {
    TempFolder empty;
    GitRunOptions options;
    options.environment.set("PATH", empty.path().string());
    EXPECT_EQ(failure(run_git("/", {"status"}, options)),
              "Git is unavailable: No such file or directory (os error 2). Install Git and "
              "restart the app.");
}

TEST(ReadPipeCapped, KeepsTheCapAndReadsToTheEnd) {
    auto wake = ProcessCancel::create();
    ASSERT_TRUE(wake.has_value());
    for (size_t size : {0u, 5u, 8'192u, 8'193u, 100'000u}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        UniqueFd read_end(fds[0]);
        std::string written(size, 'x');
        std::thread writer([fd = fds[1], &written] {
            size_t done = 0;
            while (done < written.size()) {
                ssize_t wrote = ::write(fd, written.data() + done, written.size() - done);
                if (wrote <= 0)
                    break;
                done += static_cast<size_t>(wrote);
            }
            close(fd);
        });
        std::string kept = read_pipe_capped(std::move(read_end), 8'193, **wake);
        writer.join();
        EXPECT_EQ(kept, written.substr(0, 8'193)) << size;
    }
}

}  // namespace
}  // namespace quillet
