// quillet-process-guard: the first member of the process group of every child that must end with
// the program (see base/process_guard.h). The process layer starts it as
//     quillet-process-guard <program path> <argv[0]> [arguments...]
// in the child's folder, environment and standard streams, with the lifeline on descriptor 3 and
// the report socket on descriptor 4. It starts the program as its child, reports whether that
// worked, and then waits for whichever comes first: the program's exit, which it passes on as
// its own exit status (128 + the signal number for a program ended by a signal), or the end of
// the lifeline, on which it kills its whole process group, itself included. It uses only system
// calls, so it costs next to nothing beside the program it watches.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/process_guard.h"

extern char** environ;

namespace {

using quillet::GUARD_LIFELINE_FD;
using quillet::GUARD_REPORT_FD;
using quillet::GUARD_START_FAILED_STATUS;

void write_int(int fd, int value) {
    while (::write(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

// The report of a program that could not start: its errno value.
void report_failure(int error) {
    while (::send(GUARD_REPORT_FD, &error, sizeof error, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// The report of a started program: 0, with the program's pidfd attached when there is one.
void report_started(int pidfd) {
    int value = 0;
    iovec data{&value, sizeof value};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (pidfd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &pidfd, sizeof pidfd);
    }
    while (::sendmsg(GUARD_REPORT_FD, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Reads an int or the end of file; false at the end of file.
bool read_int(int fd, int& value) {
    for (;;) {
        ssize_t got = ::read(fd, &value, sizeof value);
        if (got < 0 && errno == EINTR)
            continue;
        return got == static_cast<ssize_t>(sizeof value);
    }
}

[[noreturn]] void end_group() {
    ::kill(0, SIGKILL);
    _exit(GUARD_START_FAILED_STATUS);  // not reached: the signal ends this process too
}

int status_of(const siginfo_t& info) {
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return GUARD_START_FAILED_STATUS;
    // Neither the lifeline nor the report may reach the program.
    ::fcntl(GUARD_LIFELINE_FD, F_SETFD, FD_CLOEXEC);
    ::fcntl(GUARD_REPORT_FD, F_SETFD, FD_CLOEXEC);

    // The pipe on which the child reports a failed exec. A guard started with a standard stream
    // closed would get that descriptor for it, and the null device put in place of the streams
    // below would then replace the pipe: both ends go above the standard streams first.
    int exec_report[2];
    if (::pipe2(exec_report, O_CLOEXEC) != 0) {
        report_failure(errno);
        return GUARD_START_FAILED_STATUS;
    }
    for (int& end : exec_report) {
        if (end > 2)
            continue;
        int high = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
        if (high < 0) {
            report_failure(errno);
            return GUARD_START_FAILED_STATUS;
        }
        ::close(end);
        end = high;
    }
    pid_t child = ::fork();
    if (child < 0) {
        report_failure(errno);
        return GUARD_START_FAILED_STATUS;
    }
    if (child == 0) {
        ::execve(argv[1], argv + 2, environ);
        write_int(exec_report[1], errno);
        _exit(GUARD_START_FAILED_STATUS);
    }
    // The program has its own copies of the standard streams; the guard's copies must not keep a
    // pipe open after the program has closed its end. They go before the start is reported, so
    // the caller never writes to, or reads from, a pipe that only the guard still holds.
    int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_device >= 0) {
        for (int stream = 0; stream <= 2; ++stream)
            ::dup2(null_device, stream);
        ::close(null_device);
    }
    ::close(exec_report[1]);
    int exec_error = 0;
    if (read_int(exec_report[0], exec_error)) {
        report_failure(exec_error);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return GUARD_START_FAILED_STATUS;
    }
    ::close(exec_report[0]);
    // The child is not reaped before this pidfd exists, so it names the program for sure.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    report_started(pidfd);
    ::close(GUARD_REPORT_FD);

    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG) == 0 &&
            info.si_pid == child)
            return status_of(info);
        pollfd fds[2] = {{GUARD_LIFELINE_FD, POLLIN, 0}, {pidfd, POLLIN, 0}};
        // Without a pidfd (a kernel that lacks it) the program's exit is looked for every 50 ms.
        int ready = ::poll(fds, 2, pidfd >= 0 ? -1 : 50);
        if (ready < 0 && errno != EINTR)
            end_group();
        // Nothing is ever written to the lifeline: any event on it is its end.
        if (ready > 0 && fds[0].revents != 0)
            end_group();
    }
}
