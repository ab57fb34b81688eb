// posix_spawn with a process group per child, a poll loop that feeds and drains the three standard
// streams together, and the kill-and-reap that every exit path goes through. The child is waited
// for through a pidfd so that a deadline or a cancellation can interrupt the wait; the group is
// killed while the child is still a zombie, so its id cannot have been reused yet. A child that
// must end with the program is started through the guard program (base/process_guard.h), which
// then leads its group and is the process these functions wait for and reap.
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "base/os_error.h"
#include "base/process_guard.h"

extern char** environ;

namespace quillet {

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

constexpr std::string_view DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";
constexpr size_t READ_CHUNK = 65'536;
constexpr size_t STDERR_CHUNK = 4'096;

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return fail(last_os_error_text());
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The installed ScopedProcessLimitHold's hold; null (the program's case) lets a passed limit act.
std::atomic<const ProcessLimitHold*> installed_hold{nullptr};

// How often a wait whose limit has passed but is held back wakes to ask the hold again.
constexpr int HELD_LIMIT_POLL_MS = 10;

// The poll timeout until the deadline: -1 without one, 0 once it has passed (a short wait while a
// hold is installed, so that the hold is asked once per wake, by deadline_passed).
int poll_timeout(const Deadline& deadline) {
    if (!deadline)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0)
        return installed_hold.load(std::memory_order_acquire) ? HELD_LIMIT_POLL_MS : 0;
    return static_cast<int>(std::min<long long>(left, INT_MAX));
}

bool deadline_passed(const Deadline& deadline) {
    return deadline && Clock::now() >= *deadline && process_limit_may_act();
}

// The program to execute: as given when it holds a "/", else its find_on_path match in the PATH
// of the child's environment.
Result<std::string> resolve_program(const ProcessCommand& command) {
    if (command.program.empty())
        return fail(os_error_text(ENOENT));
    if (command.program.find('/') != std::string::npos)
        return command.program;
    std::string path = command.environment.get("PATH").value_or(std::string(DEFAULT_PATH));
    if (auto found = find_on_path(command.program, path))
        return std::move(*found);
    return fail(os_error_text(ENOENT));
}

// posix_spawn attributes and file actions with RAII.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A child's standard stream: a descriptor to place there, or /dev/null when -1.
void connect_stream(posix_spawn_file_actions_t& actions, int fd, int target, int null_flags) {
    if (fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd, target);
    else
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
}

struct Spawned {
    pid_t pid = -1;
    UniqueFd pidfd;
    // Under the guard, the real program's pidfd (when the kernel has pidfds): a kill of the group
    // ends the program first, so that the guard reaps it.
    UniqueFd program_pidfd;
};

// Where a child is placed: a process group of its own that the guard leads (the group ends with
// the program), a process group of its own without the guard, or a session of its own (a
// detached program that outlives its start).
enum class Placement { GuardedGroup, NewGroup, NewSession };

// Descriptors handed to the guard are first moved to this number or above, so that placing them
// on the guard's own numbers can never overwrite a descriptor that is still to be placed.
constexpr int HIGH_DESCRIPTOR = 10;

// The guard program beside this process's executable; nothing when it is missing there (a child
// then starts without it and does not end with the program).
const std::optional<std::string>& guard_program() {
    static const std::optional<std::string> found = []() -> std::optional<std::string> {
        char buffer[PATH_MAX];
        ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length <= 0)
            return std::nullopt;
        std::string folder = parent_path(std::string_view(buffer, static_cast<size_t>(length)));
        std::string candidate = join_path(folder, PROCESS_GUARD_NAME);
        if (folder.empty() || ::access(candidate.c_str(), X_OK) != 0)
            return std::nullopt;
        return candidate;
    }();
    return found;
}

// The read end of this process's lifeline, a pipe whose write end stays open (close-on-exec, so
// no program started from here holds it) until the process ends; -1 when it could not be made.
int lifeline_read_end() {
    static const int read_end = [] {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        // Only the read end is handed to the guard, which places its descriptors low: kept high,
        // it cannot be overwritten before it is placed. The write end never leaves this process.
        int read_copy = fcntl(fds[0], F_DUPFD_CLOEXEC, HIGH_DESCRIPTOR);
        ::close(fds[0]);
        if (read_copy < 0) {
            ::close(fds[1]);
            return -1;
        }
        // The write end is never closed here: the kernel closes it when the process ends.
        return read_copy;
    }();
    return read_end;
}

// The guard's report of its start: the errno value of a failed start of the real program, or 0
// once it runs, with the program's pidfd (close-on-exec) in `program_pidfd` when one came along.
// A guard that ended without a report counts as started; its exit tells the rest.
int read_guard_report(int fd, UniqueFd& program_pidfd) {
    int value = 0;
    size_t got = 0;
    while (got < sizeof value) {
        iovec data{reinterpret_cast<char*>(&value) + got, sizeof value - got};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t count = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return 0;
        got += static_cast<size_t>(count);
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
                header->cmsg_len == CMSG_LEN(sizeof(int))) {
                int received = -1;
                std::memcpy(&received, CMSG_DATA(header), sizeof received);
                program_pidfd = UniqueFd(received);
            }
        }
    }
    return value;
}

// Starts the child as the leader of a new process group (or session), with default signal
// handling and an empty signal mask (the caller may ignore SIGPIPE; the child must not inherit
// that), its three standard streams as given and every other descriptor closed. In a guarded
// group the guard is started in its place and waited for until the real program runs; a program
// the guard could not start fails here with the system's text, as a direct start would.
Result<Spawned> spawn_child(const ProcessCommand& command, int input_fd, int output_fd,
                            int error_fd, Placement placement = Placement::GuardedGroup) {
    std::string program = TRY(resolve_program(command));
    const std::optional<std::string>& guard = guard_program();
    int lifeline = placement == Placement::GuardedGroup && guard ? lifeline_read_end() : -1;
    UniqueFd report_read;
    UniqueFd report_write;
    if (lifeline >= 0) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return fail(last_os_error_text());
        report_read = UniqueFd(ends[0]);
        UniqueFd low_end(ends[1]);
        report_write = UniqueFd(fcntl(low_end.get(), F_DUPFD_CLOEXEC, HIGH_DESCRIPTOR));
        if (!report_write.valid())
            return fail(last_os_error_text());
    }
    SpawnSetup setup;
    connect_stream(setup.actions, input_fd, STDIN_FILENO, O_RDONLY);
    connect_stream(setup.actions, output_fd, STDOUT_FILENO, O_WRONLY);
    connect_stream(setup.actions, error_fd, STDERR_FILENO, O_WRONLY);
    if (!command.working_folder.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_folder.c_str());
    if (lifeline >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, lifeline, GUARD_LIFELINE_FD);
        posix_spawn_file_actions_adddup2(&setup.actions, report_write.get(), GUARD_REPORT_FD);
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, GUARD_REPORT_FD + 1);
    } else {
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    }

    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal_number :
         {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, signal_number);
    short placement_flag =
        placement == Placement::NewSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&setup.attributes,
                             placement_flag | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

    std::vector<char*> argv;
    if (lifeline >= 0) {
        argv.push_back(const_cast<char*>(guard->c_str()));
        argv.push_back(program.data());
    }
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const std::string& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : command.environment.entries())
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    Spawned spawned;
    const std::string& started = lifeline >= 0 ? *guard : program;
    int status = posix_spawn(&spawned.pid, started.c_str(), &setup.actions, &setup.attributes,
                             argv.data(), envp.data());
    if (status != 0)
        return fail(os_error_text(status));
    if (lifeline >= 0) {
        report_write = UniqueFd();
        if (int start_error = read_guard_report(report_read.get(), spawned.program_pidfd)) {
            int guard_status = 0;
            while (waitpid(spawned.pid, &guard_status, 0) < 0 && errno == EINTR) {
            }
            return fail(os_error_text(start_error));
        }
    }
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, spawned.pid, 0));
    spawned.pidfd = UniqueFd(pidfd);
    if (pidfd >= 0)
        fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return spawned;
}

int exit_code_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    return 128 + info.si_status;
}

// Kills every member of the child's group and reaps the child. Under the guard (`program_pidfd`
// valid) the real program is killed first and the guard, which reaps it and then ends, is waited
// for, so that the program is gone when this returns, as a direct child would be; then the rest
// of the group. Called while the child is alive or a zombie, never after it was reaped, so the
// group id still names the child's group.
void kill_group_and_reap(pid_t pid, int program_pidfd = -1) {
    if (pid <= 0)
        return;
    if (program_pidfd >= 0 &&
        (syscall(SYS_pidfd_send_signal, program_pidfd, SIGKILL, nullptr, 0) == 0 ||
         errno == ESRCH)) {
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
    }
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits until the child has exited, without reaping it. Nothing when the deadline passed or the
// cancel fired first.
enum class WaitEnd { Exited, TimedOut, Cancelled };

// Whether the child has exited (its status in `info`), without waiting and without reaping it.
Result<bool> has_exited(pid_t pid, siginfo_t& info) {
    for (;;) {
        std::memset(&info, 0, sizeof info);
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return fail(last_os_error_text());
    }
}

Result<WaitEnd> wait_exited(pid_t pid, int pidfd, const Deadline& deadline,
                            const ProcessCancel* cancel, siginfo_t& info) {
    for (;;) {
        if (TRY(has_exited(pid, info)))
            return WaitEnd::Exited;
        if (cancel && cancel->cancelled())
            return WaitEnd::Cancelled;
        if (deadline_passed(deadline))
            return WaitEnd::TimedOut;
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
        // Without a pidfd (a kernel that lacks it) the wait falls back to short polls.
        int timeout = poll_timeout(deadline);
        if (pidfd < 0)
            timeout = timeout < 0 ? 10 : std::min(timeout, 10);
        if (poll(fds, 2, timeout) < 0 && errno != EINTR)
            return fail(last_os_error_text());
    }
}

// write() with SIGPIPE held back on this thread, so that a child that closed its input yields
// EPIPE instead of ending the program. A SIGPIPE raised here is consumed; one that was already
// pending for another reason is left alone.
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &previous);
    ssize_t written = ::write(fd, data, size);
    int saved = errno;
    if (written < 0 && saved == EPIPE && !was_pending) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return written;
}

std::unexpected<ProcessFailure> process_failure(ProcessFailureKind kind, std::string detail = {}) {
    return std::unexpected(ProcessFailure{kind, std::move(detail)});
}

}  // namespace

ScopedProcessLimitHold::ScopedProcessLimitHold(ProcessLimitHold hold)
    : m_hold(std::move(hold)),
      m_outer(installed_hold.exchange(&m_hold, std::memory_order_acq_rel)) {}

ScopedProcessLimitHold::~ScopedProcessLimitHold() {
    installed_hold.store(m_outer, std::memory_order_release);
}

bool process_limit_may_act() {
    const ProcessLimitHold* hold = installed_hold.load(std::memory_order_acquire);
    return hold == nullptr || !*hold || (*hold)();
}

ProcessEnvironment::ProcessEnvironment(
    std::initializer_list<std::pair<std::string_view, std::string_view>> variables) {
    for (const auto& [name, value] : variables)
        set(name, value);
}

ProcessEnvironment ProcessEnvironment::of_this_process() {
    ProcessEnvironment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        environment.set(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

void ProcessEnvironment::set(std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    for (std::string& existing : m_entries) {
        if (existing.size() > name.size() && existing.starts_with(name) &&
            existing[name.size()] == '=') {
            existing = std::move(entry);
            return;
        }
    }
    m_entries.push_back(std::move(entry));
}

void ProcessEnvironment::remove(std::string_view name) {
    std::erase_if(m_entries, [name](const std::string& existing) {
        return existing.size() > name.size() && existing.starts_with(name) &&
               existing[name.size()] == '=';
    });
}

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
    for (const std::string& existing : m_entries)
        if (existing.size() > name.size() && existing.starts_with(name) &&
            existing[name.size()] == '=')
            return existing.substr(name.size() + 1);
    return std::nullopt;
}

std::vector<std::string> path_search_folders(std::string_view path) {
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view folder = path.substr(start, end - start);
        if (folder.starts_with('/'))
            folders.emplace_back(folder);
        start = end + 1;
    }
    return folders;
}

std::optional<std::string> find_on_path(std::string_view name, std::string_view path) {
    for (const std::string& folder : path_search_folders(path)) {
        std::string candidate = join_path(folder, name);
        if (is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Result<std::shared_ptr<ProcessCancel>> ProcessCancel::create() {
    Pipe pipe = TRY(make_pipe());
    set_nonblocking(pipe.read.get());
    set_nonblocking(pipe.write.get());
    return std::shared_ptr<ProcessCancel>(
        new ProcessCancel(std::move(pipe.read), std::move(pipe.write)));
}

void ProcessCancel::cancel() {
    char byte = 1;
    // A full pipe already wakes every poll; the byte is only a signal.
    [[maybe_unused]] ssize_t ignored = ::write(m_write.get(), &byte, 1);
}

bool ProcessCancel::cancelled() const {
    pollfd fd{m_read.get(), POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

std::expected<ProcessOutput, ProcessFailure> run_process(const ProcessCommand& command,
                                                         std::optional<std::string_view> input,
                                                         const RunLimits& limits) {
    if (limits.cancel && limits.cancel->cancelled())
        return process_failure(ProcessFailureKind::Cancelled);
    std::optional<Pipe> input_pipe;
    if (input) {
        auto made = make_pipe();
        if (!made)
            return process_failure(ProcessFailureKind::Start, made.error());
        input_pipe = std::move(*made);
    }
    auto output_pipe = make_pipe();
    if (!output_pipe)
        return process_failure(ProcessFailureKind::Start, output_pipe.error());
    auto error_pipe = make_pipe();
    if (!error_pipe)
        return process_failure(ProcessFailureKind::Start, error_pipe.error());

    auto spawned = spawn_child(command, input_pipe ? input_pipe->read.get() : -1,
                               output_pipe->write.get(), error_pipe->write.get());
    if (!spawned)
        return process_failure(ProcessFailureKind::Start, spawned.error());
    // From here every return kills the group and reaps the child, unless it was reaped already.
    struct Reaper {
        pid_t pid;
        int program_pidfd;
        ~Reaper() { kill_group_and_reap(pid, program_pidfd); }
    } reaper{spawned->pid, spawned->program_pidfd.get()};

    UniqueFd input_fd;
    if (input_pipe) {
        input_pipe->read = UniqueFd();
        input_fd = std::move(input_pipe->write);
        set_nonblocking(input_fd.get());
    }
    output_pipe->write = UniqueFd();
    error_pipe->write = UniqueFd();
    UniqueFd output_fd = std::move(output_pipe->read);
    UniqueFd error_fd = std::move(error_pipe->read);
    set_nonblocking(output_fd.get());
    set_nonblocking(error_fd.get());

    ProcessOutput result;
    std::string_view pending = input.value_or(std::string_view());
    char stderr_chunk[STDERR_CHUNK];
    const size_t stdout_ceiling = limits.stdout_limit + 1;

    while (input_fd.valid() || output_fd.valid() || error_fd.valid()) {
        if (input_fd.valid() && pending.empty()) {
            input_fd = UniqueFd();
            continue;
        }
        pollfd fds[4] = {
            {input_fd.get(), POLLOUT, 0},
            {output_fd.get(), POLLIN, 0},
            {error_fd.get(), POLLIN, 0},
            {limits.cancel ? limits.cancel->fd() : -1, POLLIN, 0},
        };
        int ready = poll(fds, 4, poll_timeout(limits.deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return process_failure(ProcessFailureKind::Io, last_os_error_text());
        }
        if (fds[3].revents)
            return process_failure(ProcessFailureKind::Cancelled);
        if (ready == 0 && deadline_passed(limits.deadline))
            return process_failure(ProcessFailureKind::TimedOut);

        if (fds[0].revents) {
            ssize_t written = write_without_sigpipe(input_fd.get(), pending.data(),
                                                    std::min<size_t>(pending.size(), READ_CHUNK));
            if (written >= 0) {
                pending.remove_prefix(static_cast<size_t>(written));
            } else if (errno == EPIPE) {
                input_fd = UniqueFd();
            } else if (errno != EAGAIN && errno != EINTR) {
                return process_failure(ProcessFailureKind::Io, last_os_error_text());
            }
        }
        if (fds[1].revents) {
            size_t old_size = result.stdout_bytes.size();
            size_t room = std::min(READ_CHUNK, stdout_ceiling - old_size);
            result.stdout_bytes.resize(old_size + room);
            ssize_t got = ::read(output_fd.get(), result.stdout_bytes.data() + old_size, room);
            result.stdout_bytes.resize(old_size + (got > 0 ? static_cast<size_t>(got) : 0));
            if (got == 0)
                output_fd = UniqueFd();
            else if (got < 0 && errno != EAGAIN && errno != EINTR)
                return process_failure(ProcessFailureKind::Io, last_os_error_text());
            if (result.stdout_bytes.size() >= stdout_ceiling)
                return process_failure(ProcessFailureKind::OutputTooLarge);
        }
        if (fds[2].revents) {
            ssize_t got = ::read(error_fd.get(), stderr_chunk, sizeof stderr_chunk);
            if (got == 0) {
                error_fd = UniqueFd();
            } else if (got > 0) {
                size_t keep = std::min(
                    static_cast<size_t>(got),
                    limits.stderr_keep - std::min(limits.stderr_keep, result.stderr_bytes.size()));
                result.stderr_bytes.append(stderr_chunk, keep);
            } else if (errno != EAGAIN && errno != EINTR) {
                return process_failure(ProcessFailureKind::Io, last_os_error_text());
            }
        }
    }

    siginfo_t info;
    auto waited =
        wait_exited(spawned->pid, spawned->pidfd.get(), limits.deadline, limits.cancel.get(), info);
    if (!waited)
        return process_failure(ProcessFailureKind::Io, waited.error());
    if (*waited == WaitEnd::TimedOut)
        return process_failure(ProcessFailureKind::TimedOut);
    if (*waited == WaitEnd::Cancelled)
        return process_failure(ProcessFailureKind::Cancelled);
    result.exit_code = exit_code_of(info);
    return result;
}

Result<void> spawn_detached(const ProcessCommand& command) {
    Spawned spawned = TRY(spawn_child(command, -1, -1, -1, Placement::NewSession));
    // Reaped by its own pid, so that no other child of the program is collected by mistake.
    std::thread([pid = spawned.pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Result<ChildProcess> ChildProcess::spawn(const ProcessCommand& command, ChildStream input,
                                         ChildStream output, ChildStream error,
                                         ChildLifetime lifetime) {
    std::optional<Pipe> input_pipe;
    std::optional<Pipe> output_pipe;
    std::optional<Pipe> error_pipe;
    if (input == ChildStream::Pipe)
        input_pipe = TRY(make_pipe());
    if (output == ChildStream::Pipe)
        output_pipe = TRY(make_pipe());
    if (error == ChildStream::Pipe)
        error_pipe = TRY(make_pipe());
    Placement placement =
        lifetime == ChildLifetime::EndsWithProgram ? Placement::GuardedGroup : Placement::NewGroup;
    Spawned spawned = TRY(spawn_child(command, input_pipe ? input_pipe->read.get() : -1,
                                      output_pipe ? output_pipe->write.get() : -1,
                                      error_pipe ? error_pipe->write.get() : -1, placement));
    ChildProcess child;
    child.m_pid = spawned.pid;
    child.m_pidfd = std::move(spawned.pidfd);
    child.m_program_pidfd = std::move(spawned.program_pidfd);
    if (input_pipe) {
        child.m_input = std::move(input_pipe->write);
        set_nonblocking(child.m_input.get());
    }
    if (output_pipe) {
        child.m_output = std::move(output_pipe->read);
        set_nonblocking(child.m_output.get());
    }
    if (error_pipe) {
        child.m_error = std::move(error_pipe->read);
        set_nonblocking(child.m_error.get());
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
    *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::move(other.m_pidfd);
        m_program_pidfd = std::move(other.m_program_pidfd);
        m_reaped = std::exchange(other.m_reaped, false);
        m_exit_code = other.m_exit_code;
        m_input = std::move(other.m_input);
        m_output = std::move(other.m_output);
        m_error = std::move(other.m_error);
        m_buffer = std::move(other.m_buffer);
        m_output_ended = other.m_output_ended;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill();
}

Result<void> ChildProcess::write(std::string_view bytes, Deadline deadline,
                                 const ProcessCancel* cancel) {
    if (!m_input.valid())
        return fail(os_error_text(EBADF));
    while (!bytes.empty()) {
        ssize_t written = write_without_sigpipe(m_input.get(), bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return fail(last_os_error_text());
        pollfd fds[2] = {{m_input.get(), POLLOUT, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
        int ready = poll(fds, 2, poll_timeout(deadline));
        if (ready < 0 && errno != EINTR)
            return fail(last_os_error_text());
        if (fds[1].revents)
            return fail("Cancelled.");
        if (ready == 0 && deadline_passed(deadline))
            return fail("Timed out writing to the child.");
    }
    return {};
}

void ChildProcess::close_input() {
    m_input = UniqueFd();
}

Result<LineRead> ChildProcess::read_line(size_t max_bytes, Deadline deadline,
                                         const ProcessCancel* cancel) {
    if (!m_output.valid() && !m_output_ended)
        return fail(os_error_text(EBADF));
    for (;;) {
        size_t feed = m_buffer.find('\n');
        if (feed != std::string::npos && feed < max_bytes) {
            LineRead line{m_buffer.substr(0, feed + 1), LineEnd::LineFeed};
            m_buffer.erase(0, feed + 1);
            return line;
        }
        if (m_buffer.size() >= max_bytes) {
            LineRead line{m_buffer.substr(0, max_bytes), LineEnd::Limit};
            m_buffer.erase(0, max_bytes);
            return line;
        }
        if (m_output_ended) {
            LineRead line{std::move(m_buffer), LineEnd::EndOfStream};
            m_buffer.clear();
            return line;
        }
        pollfd fds[2] = {{m_output.get(), POLLIN, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
        int ready = poll(fds, 2, poll_timeout(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_os_error_text());
        }
        if (fds[1].revents)
            return LineRead{{}, LineEnd::Cancelled};
        if (ready == 0 && deadline_passed(deadline))
            return LineRead{{}, LineEnd::TimedOut};
        if (!fds[0].revents)
            continue;
        size_t old_size = m_buffer.size();
        size_t room = std::min(READ_CHUNK, max_bytes - old_size);
        m_buffer.resize(old_size + room);
        ssize_t got = ::read(m_output.get(), m_buffer.data() + old_size, room);
        m_buffer.resize(old_size + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got == 0) {
            m_output = UniqueFd();
            m_output_ended = true;
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
            return fail(last_os_error_text());
        }
    }
}

Result<std::optional<int>> ChildProcess::wait_exit(Deadline deadline) {
    if (m_pid <= 0 || m_reaped)
        return std::optional<int>(m_exit_code);
    siginfo_t info;
    WaitEnd end = TRY(wait_exited(m_pid, m_pidfd.get(), deadline, nullptr, info));
    if (end != WaitEnd::Exited)
        return std::optional<int>();
    m_exit_code = exit_code_of(info);
    return std::optional<int>(m_exit_code);
}

Result<std::optional<int>> ChildProcess::try_exit() {
    if (m_pid <= 0 || m_reaped)
        return std::optional<int>(m_exit_code);
    siginfo_t info;
    if (!TRY(has_exited(m_pid, info)))
        return std::optional<int>();
    m_exit_code = exit_code_of(info);
    return std::optional<int>(m_exit_code);
}

UniqueFd ChildProcess::take_output() {
    return std::move(m_output);
}

UniqueFd ChildProcess::take_error() {
    return std::move(m_error);
}

void ChildProcess::kill() {
    if (m_pid > 0 && !m_reaped) {
        kill_group_and_reap(m_pid, m_program_pidfd.get());
        m_reaped = true;
    }
    m_input = UniqueFd();
    m_output = UniqueFd();
    m_error = UniqueFd();
    m_pidfd = UniqueFd();
    m_program_pidfd = UniqueFd();
}

Result<int> run_with_timeout(const ProcessCommand& command, std::chrono::milliseconds limit,
                             std::string_view step) {
    auto started = ChildProcess::spawn(command, ChildStream::Null, ChildStream::Null);
    if (!started)
        return fail("Could not start " + std::string(step) + ": " + started.error());
    ChildProcess child = std::move(*started);
    auto exited = child.wait_exit(Clock::now() + limit);
    if (exited && *exited)
        return **exited;
    child.kill();
    if (!exited)
        return fail("Could not check " + std::string(step) + ": " + exited.error());
    return fail(std::string(step) +
                " took too long. Check your connection and installation restrictions, then "
                "retry.");
}

}  // namespace quillet
