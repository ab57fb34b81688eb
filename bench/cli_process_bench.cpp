// quillet_cli_process_bench [--repeats N]: agent runs through run_cli_process beside a plain
// pipe loop to the same child in the same run: a child printing 2 MiB, and `cat` reading a 2 MiB
// prompt (2 MiB in, 2 MiB out). Prints p50 and p95 of both and their ratio (target within 1.5).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/cli_process.h"
#include "bench_support.h"

namespace {

using namespace quillet;
using Clock = std::chrono::steady_clock;

extern "C" char** environ;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The baseline: posix_spawn with pipes and one poll loop that writes the input and reads the
// output, without any of the run's set-up (group, environment, descriptor closing, caps).
size_t plain_pipe_run(const std::vector<std::string>& argv, const std::string& input) {
    // Index 0 of each pair is the read end and index 1 the write end: `in` carries the prompt to
    // the child, `out` brings its output back.
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        bench::fail_with("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the parent's ends. With a copy of in[1] open, cat would hold a
    // writer to its own input and never see the end of it.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The pointers lead into the strings of `argv`, which outlive the spawn, and a null entry has
    // to end the list. args[0] must be a full path, as posix_spawn does not search PATH.
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        bench::fail_with("posix_spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // As long as the parent held this write end, read would never return 0 and the loop below
    // would not finish.
    close(out[1]);
    // The prompt is larger than a pipe holds. A blocking write could wait for cat while cat waits
    // for its full output pipe to be read, so each write takes only what fits and the loop returns
    // to reading.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0, read_total = 0;
    // With no input the write end is closed at once, so the child reads an end of file; poll skips
    // a negative descriptor and reports no events for it.
    int input_fd = input.empty() ? (close(in[1]), -1) : in[1];
    std::vector<char> buffer(65'536);
    for (;;) {
        pollfd fds[2] = {{input_fd, POLLOUT, 0}, {out[0], POLLIN, 0}};
        poll(fds, 2, -1);
        if (fds[0].revents) {
            ssize_t n = write(input_fd, input.data() + written,
                              std::min<size_t>(65'536, input.size() - written));
            if (n > 0)
                written += static_cast<size_t>(n);
            // Closing the input tells cat that the prompt is complete. A write error also ends it,
            // and a cut-off prompt then shows in the byte count that main compares.
            if (n < 0 || written == input.size()) {
                close(input_fd);
                input_fd = -1;
            }
        }
        // Tests for any event because a finished child may raise POLLHUP without POLLIN; the read
        // then returns 0 and ends the loop.
        if (fds[1].revents) {
            ssize_t n = read(out[0], buffer.data(), buffer.size());
            if (n <= 0)
                break;
            read_total += static_cast<size_t>(n);
        }
    }
    close(out[0]);
    if (input_fd >= 0)
        close(input_fd);
    int status = 0;
    // Reaps the child, so its exit is part of the measured time.
    waitpid(pid, &status, 0);
    return read_total;
}

struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string input;
};

}  // namespace

int main(int argc, char** argv) {
    int repeats = 30;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--repeats" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else
            bench::fail_with("usage: quillet_cli_process_bench [--repeats N]");
    }
    const size_t two_mib = 2 * 1024 * 1024;
    std::vector<Case> cases = {
        {"child printing 2 MiB", {"/usr/bin/head", "-c", std::to_string(two_mib), "/dev/zero"}, ""},
        {"2 MiB prompt through cat", {"/bin/cat"}, std::string(two_mib, 'p')},
    };
    asio::thread_pool pool(1);
    bool within_target = true;
    for (const Case& c : cases) {
        std::vector<double> ours, plain;
        // The two ways alternate within each round, so a change in the machine's load falls on
        // both.
        for (int i = 0; i < repeats; ++i) {
            ProcessCommand command{c.argv[0],
                                   {c.argv.begin() + 1, c.argv.end()},
                                   "/",
                                   ProcessEnvironment::of_this_process()};
            std::optional<std::string> input;
            if (!c.input.empty())
                input = c.input;
            Clock::time_point start = Clock::now();
            // The coroutine runs on the pool's one thread while this thread blocks in get(), so
            // the time includes handing the work over and back. The command and the prompt's copy
            // were made before the clock started.
            Result<CliRunOutput> run =
                asio::co_spawn(pool, run_cli_process(std::move(command), std::move(input)),
                               asio::use_future)
                    .get();
            ours.push_back(milliseconds_since(start));
            if (!run || run->stdout_bytes.size() != two_mib)
                bench::fail_with(run ? "short output" : run.error());
            start = Clock::now();
            if (plain_pipe_run(c.argv, c.input) != two_mib)
                bench::fail_with("plain pipe loop: short output");
            plain.push_back(milliseconds_since(start));
        }
        // Compares medians: 6 ms against 5 ms gives 1.20 and meets the target. One case above 1.5
        // keeps the flag false for the rest of the run.
        double ratio = bench::percentile(ours, 0.5) / bench::percentile(plain, 0.5);
        within_target = within_target && ratio <= 1.5;
        std::printf(
            "%-26s run_cli_process p50 %7.2f ms p95 %7.2f ms | plain pipes p50 %7.2f ms "
            "p95 %7.2f ms | ratio %.2f\n",
            c.name, bench::percentile(ours, 0.5), bench::percentile(ours, 0.95),
            bench::percentile(plain, 0.5), bench::percentile(plain, 0.95), ratio);
    }
    std::printf("target (p50 within 1.5x of plain pipes): %s\n", within_target ? "met" : "missed");
    return 0;
}
