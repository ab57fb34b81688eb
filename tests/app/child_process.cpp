// Child processes for tests, through posix_spawn with piped output.
#include "app/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace quillet::testing {

namespace {

// The read ends of the child's output pipes, which the caller must close, and its process id. A
// pid of -1 means the program did not start.
struct Spawned {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

enum class ErrorStream { Capture, Inherit };

// Starts the program with its output, and on request its errors, sent into pipes. The environment
// passed in is the whole environment; nothing is inherited from the test.
Spawned spawn(const std::string& program, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& environment, ErrorStream error_stream,
              const std::string& working_directory = "") {
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the child. The copies that dup2 makes on
    // 1 and 2 do not carry the flag, so only those survive the exec.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    // The change of folder happens in the child before the exec, so the test's own working folder
    // stays as it is.
    if (!working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
    if (error_stream == ErrorStream::Capture)
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<std::string> argv_storage{program};
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    // These are pointers into argv_storage, so that vector must be complete before the first one
    // is taken and must live until posix_spawn returns. The environment below follows the same
    // rule.
    std::vector<char*> argv;
    for (auto& argument : argv_storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage;
    for (const auto& [name, value] : environment)
        env_storage.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_storage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    Spawned spawned;
    if (posix_spawn(&spawned.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) !=
        0)
        spawned.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or reading would not reach end of file even after the
    // child is gone.
    close(out_pipe[1]);
    close(err_pipe[1]);
    spawned.out = out_pipe[0];
    spawned.err = err_pipe[0];
    return spawned;
}

// Does a single read and returns false on end of file and on error alike; callers take either as
// the end of the stream.
bool read_some(int fd, std::string& into) {
    char buffer[4096];
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
        into.append(buffer, static_cast<size_t>(count));
        return true;
    }
    return false;
}

int decode_status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Variables from `extra` are set last, so they win over the copied ones.
std::map<std::string, std::string> child_environment(
    const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> environment;
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            environment[name] = value;
    }
    for (const auto& [name, value] : extra)
        environment[name] = value;
    return environment;
}

// Both pipes are drained in one loop, because a child blocked on a full error pipe would not
// finish while the test waited only for its output.
ProcessOutcome run_process(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::string& working_directory, int timeout_ms) {
    Spawned child = spawn(program, arguments, environment, ErrorStream::Capture, working_directory);
    ProcessOutcome outcome;
    if (child.pid < 0)
        return outcome;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool out_open = true;
    bool err_open = true;
    while (out_open || err_open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            // Output collected so far is kept. The waitpid below reaps the killed child, whose
            // status decodes to -1.
            kill(child.pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        // A hang-up can arrive with data still in the pipe, so reading goes on until read_some
        // reports the end.
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP)))
            out_open = read_some(child.out, outcome.out);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP)))
            err_open = read_some(child.err, outcome.err);
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.out);
    close(child.err);
    outcome.exit_status = decode_status(status);
    return outcome;
}

RunningProcess::RunningProcess(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment) {
    // Standard error goes to the test's own, so sanitizer reports stay visible.
    Spawned child = spawn(program, arguments, environment, ErrorStream::Inherit);
    m_pid = child.pid;
    m_out = child.out;
    // With inherited errors nothing is connected to this pipe, so its read end is not needed.
    close(child.err);
}

RunningProcess::~RunningProcess() {
    if (m_pid > 0)
        terminate();
    if (m_out >= 0)
        close(m_out);
}

// The line is not consumed: with "ready\nmore" buffered, each call returns "ready". The buffer is
// checked before the clock, so a line that has already arrived is returned even with no time left.
std::optional<std::string> RunningProcess::first_line(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t newline = m_buffer.find('\n');
        if (newline != std::string::npos)
            return m_buffer.substr(0, newline);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return std::nullopt;
        pollfd fd{m_out, POLLIN, 0};
        // Timeouts and failed polls both go back to the deadline check, which decides whether to
        // stop.
        if (poll(&fd, 1, static_cast<int>(left)) <= 0)
            continue;
        if (!read_some(m_out, m_buffer))
            return std::nullopt;
    }
}

void RunningProcess::kill() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    // Once reaped, the id may be reused by the system. Clearing it keeps the destructor from
    // signalling a stranger.
    m_pid = -1;
}

// A second call, or one after kill(), returns -1 without sending anything.
int RunningProcess::terminate() {
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return decode_status(status);
}

}  // namespace quillet::testing
