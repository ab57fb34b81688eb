// Timing a piece of work in a child process, so each figure comes with the peak memory of that
// work alone (the parent's own allocations and earlier runs do not count).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace quillet::bench {

struct Figure {
    double best_ms = 0;
    long peak_kib = 0;
    bool ok = false;
};

// Runs `work` `repeats` times in a child process; the best time and the child's peak memory.
// `ok` is false when a run reported failure or the child could not report.
inline Figure in_child(int repeats, const std::function<bool()>& work) {
    using Clock = std::chrono::steady_clock;
    std::fflush(stdout);  // a child must not print the parent's buffered lines again
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        double best = 1e300;
        bool ok = true;
        for (int i = 0; i < repeats; ++i) {
            auto start = Clock::now();
            ok = work() && ok;
            best = std::min(
                best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        double message[2] = {best, ok ? 1.0 : 0.0};
        ssize_t written = ::write(pipe_fds[1], message, sizeof message);
        ::_exit(written == sizeof message ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    double message[2] = {0, 0};
    ssize_t got = ::read(pipe_fds[0], message, sizeof message);
    ::close(pipe_fds[0]);
    int status = 0;
    struct rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return {message[0], usage.ru_maxrss, got == sizeof message && message[1] == 1.0};
}

}  // namespace quillet::bench
