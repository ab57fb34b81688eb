// The Git runner: spawn through the shared process layer, drain both pipes on their own threads,
// and poll the exit status so that a hung Git is stopped at the limit. Readers wake up once the
// child is gone, so a grandchild that escaped the group and kept a pipe open cannot hold the run.
#include "integrations/git_runner.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/os_error.h"

namespace quillet {

namespace {

constexpr size_t PIPE_READ_SIZE = 8'192;
constexpr std::chrono::milliseconds STATUS_POLL{30};

// Reads one piece of at most `limit` bytes and keeps what still fits under the cap. Returns what
// read() returned: the count, 0 at the end of the pipe, -1 with errno set.
ssize_t read_piece(int fd, std::string& kept, size_t cap, size_t limit = PIPE_READ_SIZE) {
    char piece[PIPE_READ_SIZE];
    ssize_t got = ::read(fd, piece, std::min(limit, sizeof piece));
    if (got > 0) {
        size_t room = cap - std::min(cap, kept.size());
        kept.append(piece, std::min(room, static_cast<size_t>(got)));
    }
    return got;
}

}  // namespace

std::string read_pipe_capped(UniqueFd fd, size_t cap, const ProcessCancel& wake) {
    std::string kept;
    for (;;) {
        pollfd fds[2] = {{fd.get(), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return kept;
        }
        if (fds[1].revents) {
            // The child has ended, so everything it wrote is in the pipe now. Only that much is
            // taken: a process outside the group may hold the pipe and write on for ever.
            int waiting = 0;
            if (ioctl(fd.get(), FIONREAD, &waiting) != 0)
                return kept;
            size_t left = static_cast<size_t>(std::max(waiting, 0));
            while (left > 0) {
                ssize_t got = read_piece(fd.get(), kept, cap, left);
                if (got <= 0)
                    break;
                left -= static_cast<size_t>(got);
            }
            return kept;
        }
        if (fds[0].revents) {
            ssize_t got = read_piece(fd.get(), kept, cap);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                return kept;
        }
    }
}

Result<GitOutput> run_git(const std::string& folder, const std::vector<std::string>& arguments,
                          const GitRunOptions& options) {
    ProcessCommand command;
    command.program = "git";
    command.arguments = {"--no-optional-locks",
                         "-c",
                         "core.quotepath=false",
                         "-c",
                         "core.fsmonitor=false",
                         "-c",
                         "core.hooksPath=/dev/null",
                         "-c",
                         "safe.bareRepository=explicit",
                         "-C",
                         folder};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.environment = options.environment;
    command.environment.set("GIT_TERMINAL_PROMPT", "0");
    // Git's messages are translated; the callers read some of them.
    command.environment.set("LC_ALL", "C");
    command.environment.remove("LANGUAGE");

    auto wake = ProcessCancel::create();
    if (!wake)
        return fail("Git is unavailable: " + wake.error() + ". Install Git and restart the app.");
    auto child =
        ChildProcess::spawn(command, ChildStream::Null, ChildStream::Pipe, ChildStream::Pipe);
    if (!child)
        return fail("Git is unavailable: " + child.error() + ". Install Git and restart the app.");

    std::string stdout_bytes;
    std::string stderr_bytes;
    std::thread stdout_reader([&stdout_bytes, fd = child->take_output(), &wake = **wake]() mutable {
        stdout_bytes = read_pipe_capped(std::move(fd), GIT_STDOUT_CAP, wake);
    });
    std::thread stderr_reader([&stderr_bytes, fd = child->take_error(), &wake = **wake]() mutable {
        stderr_bytes = read_pipe_capped(std::move(fd), GIT_STDERR_CAP, wake);
    });

    auto start = std::chrono::steady_clock::now();
    Result<uint32_t> outcome = fail(std::string(GIT_TOOK_TOO_LONG));
    for (;;) {
        auto exited = child->try_exit();
        if (!exited) {
            outcome = fail("Could not read Git process status: " + exited.error());
            break;
        }
        if (*exited) {
            outcome = static_cast<uint32_t>(**exited);
            break;
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= options.limit &&
            process_limit_may_act())
            break;
        std::this_thread::sleep_for(STATUS_POLL);
    }
    // Kills what is left of the group and reaps the child, then lets the readers finish.
    child->kill();
    (*wake)->cancel();
    stdout_reader.join();
    stderr_reader.join();
    if (!outcome)
        return fail(outcome.error());
    return GitOutput{std::move(stdout_bytes), std::move(stderr_bytes), *outcome};
}

}  // namespace quillet
