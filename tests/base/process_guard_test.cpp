// The guard program on its own, started the way the process layer starts it but with a lifeline
// the test holds: it passes the program's exit status on, reports a program that cannot start,
// and ends the whole group, grandchildren included, once the lifeline's last write end closes.
// And that the process layer's children run under it in this build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/process_guard.h"
#include "support/build_paths.h"
#include "support/eventually.h"
#include "support/proc_files.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

using testing::eventually;
using testing::process_gone;
using testing::read_proc_file;
using testing::TempFolder;

std::string guard_path() {
    return testing::build_dir() + "/" + std::string(PROCESS_GUARD_NAME);
}

// A guard started by hand: its lifeline's write end and the read end of its report stay with
// the test.
class StartedGuard {
public:
    // Starts the guard for `program` with `argv` in a process group of its own, with the
    // standard streams in `closed` closed.
    StartedGuard(const std::string& program, const std::vector<std::string>& argv,
                 const std::vector<int>& closed = {}) {
        int lifeline[2];
        int report[2];
        if (::pipe2(lifeline, O_CLOEXEC) != 0 ||
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0)
            return;
        // Above the guard's numbers, so that placing one cannot overwrite the other.
        for (int* end : {&lifeline[0], &report[1]}) {
            int high = ::fcntl(*end, F_DUPFD_CLOEXEC, 10);
            ::close(*end);
            *end = high;
        }
        std::vector<std::string> words = {guard_path(), program};
        words.insert(words.end(), argv.begin(), argv.end());
        std::vector<char*> pointers;
        for (std::string& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::setpgid(0, 0);
            ::dup2(lifeline[0], GUARD_LIFELINE_FD);
            ::dup2(report[1], GUARD_REPORT_FD);
            for (int stream : closed)
                ::close(stream);
            ::execv(pointers[0], pointers.data());
            _exit(126);
        }
        ::close(lifeline[0]);
        ::close(report[1]);
        m_lifeline = lifeline[1];
        m_report = report[0];
    }
    ~StartedGuard() {
        end_lifeline();
        if (m_report >= 0)
            ::close(m_report);
        if (m_pid > 0 && !m_reaped)
            wait_exit();
    }
    StartedGuard(const StartedGuard&) = delete;
    StartedGuard& operator=(const StartedGuard&) = delete;

    pid_t pid() const { return m_pid; }
    // The report: an errno value, or 0 once the program runs (the program's pidfd that comes
    // with it is dropped by the read).
    int report() {
        int value = 0;
        ssize_t got = 0;
        do {
            got = ::read(m_report, &value, sizeof value);
        } while (got < 0 && errno == EINTR);
        return got == static_cast<ssize_t>(sizeof value) ? value : 0;
    }
    // As the starting program's end would: the lifeline's last write end closes.
    void end_lifeline() {
        if (m_lifeline >= 0)
            ::close(m_lifeline);
        m_lifeline = -1;
    }
    // The guard's exit status, or 128 + the signal that ended it.
    int wait_exit() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    int m_lifeline = -1;
    int m_report = -1;
    bool m_reaped = false;
};

TEST(ProcessGuard, PassesTheExitStatusOnAndReportsAProgramThatCannotStart) {
    struct Case {
        std::string script;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + 15}};
    for (const Case& c : cases) {
        StartedGuard guard("/bin/sh", {"sh", "-c", c.script});
        ASSERT_GT(guard.pid(), 0);
        EXPECT_EQ(guard.report(), 0) << c.script;
        EXPECT_EQ(guard.wait_exit(), c.status) << c.script;
    }
    StartedGuard missing("/nonexistent/program", {"program"});
    EXPECT_EQ(missing.report(), ENOENT);
    EXPECT_EQ(missing.wait_exit(), GUARD_START_FAILED_STATUS);
}

// A guard started with standard streams closed gets those descriptors for its own pipes; they
// must not end up as the null device that replaces its streams.
TEST(ProcessGuard, ReportsTheStartRightWithItsStandardStreamsClosed) {
    for (const std::vector<int>& closed : {std::vector<int>{0}, std::vector<int>{0, 1, 2}}) {
        std::string label = "closed " + std::to_string(closed.size());
        StartedGuard missing("/nonexistent/program", {"program"}, closed);
        EXPECT_EQ(missing.report(), ENOENT) << label;
        EXPECT_EQ(missing.wait_exit(), GUARD_START_FAILED_STATUS) << label;
        StartedGuard started("/bin/sh", {"sh", "-c", "exit 3"}, closed);
        EXPECT_EQ(started.report(), 0) << label;
        EXPECT_EQ(started.wait_exit(), 3) << label;
    }
}

TEST(ProcessGuard, TheEndOfTheLifelineEndsTheWholeGroup) {
    TempFolder folder;
    std::string pids = (folder.path() / "pids").string();
    // A child that starts a grandchild and waits, as a renderer or an agent does.
    StartedGuard guard("/bin/sh",
                       {"sh", "-c", "sleep 600 & echo \"$$ $!\" > '" + pids + "'; wait"});
    ASSERT_EQ(guard.report(), 0);
    long child = 0;
    long grandchild = 0;
    ASSERT_TRUE(eventually([&] {
        std::string text = read_proc_file(pids);
        return std::sscanf(text.c_str(), "%ld %ld", &child, &grandchild) == 2;
    }));
    EXPECT_FALSE(process_gone(child));
    EXPECT_FALSE(process_gone(grandchild));

    guard.end_lifeline();
    EXPECT_EQ(guard.wait_exit(), 128 + SIGKILL);
    EXPECT_TRUE(eventually([&] { return process_gone(child) && process_gone(grandchild); }));
}

// In this build the guard lies beside the test program, so a child that must end with the
// program runs under it (the guard is its parent and the process the layer tracks), and killing
// the child returns only once the program itself has gone, not just the guard; a console's
// terminal, which may outlive the program, is the program's own child.
TEST(ProcessGuard, ChildrenThatEndWithTheProgramRunUnderIt) {
    ProcessEnvironment environment;
    environment.set("PATH", "/usr/bin:/bin");
    ProcessCommand command{"/bin/sh", {"-c", "echo $PPID $$; exec cat"}, "/", environment};
    std::string guard = std::filesystem::canonical(guard_path()).string();
    for (ChildLifetime lifetime : {ChildLifetime::EndsWithProgram, ChildLifetime::MayOutlive}) {
        auto child = ChildProcess::spawn(command, ChildStream::Pipe, ChildStream::Pipe,
                                         ChildStream::Null, lifetime);
        ASSERT_TRUE(child.has_value()) << child.error();
        auto line = child->read_line(64);
        ASSERT_TRUE(line.has_value()) << line.error();
        long parent = 0;
        long program = 0;
        ASSERT_EQ(std::sscanf(line->bytes.c_str(), "%ld %ld", &parent, &program), 2);
        std::error_code error;
        auto parent_program =
            std::filesystem::read_symlink("/proc/" + std::to_string(parent) + "/exe", error);
        if (lifetime == ChildLifetime::EndsWithProgram) {
            EXPECT_EQ(parent, child->pid());
            EXPECT_EQ(parent_program.string(), guard);
        } else {
            EXPECT_EQ(parent, ::getpid());
        }
        child->kill();
        EXPECT_TRUE(process_gone(program));
    }
}

}  // namespace
}  // namespace quillet
