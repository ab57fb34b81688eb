// How far one piece of work makes resident memory grow, measured in a child process of its own:
// the child's peak resident size as wait4 reports it, less its resident size just before the
// work. The parent's pages that the child shares count on both sides, so only the work remains.
// Sanitizer builds keep shadow memory that makes the figure meaningless; tests skip there.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/proc_files.h"

namespace quillet::testing {

struct ChildPeak {
    bool ok = false;  // the child reported and `work` returned true
    long growth_kib = 0;
};

// The resident size of this process in KiB, from /proc/self/status; 0 when it cannot be read.
inline long resident_kib() {
    std::string status = read_proc_file("/proc/self/status");
    size_t line = status.find("VmRSS:");
    return line == std::string::npos ? 0 : std::stol(status.substr(line + 6));
}

inline ChildPeak peak_growth_in_child(const std::function<bool()>& work) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        long report[2] = {resident_kib(), 0};
        report[1] = work() ? 1 : 0;
        ssize_t written = ::write(fds[1], report, sizeof report);
        ::_exit(written == sizeof report ? 0 : 1);
    }
    ::close(fds[1]);
    long report[2] = {0, 0};
    ssize_t got = child > 0 ? ::read(fds[0], report, sizeof report) : 0;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage{};
    if (child > 0)
        ::wait4(child, &status, 0, &usage);
    bool ok =
        got == sizeof report && report[1] == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {ok, usage.ru_maxrss - report[0]};
}

}  // namespace quillet::testing
