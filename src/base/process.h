// Child processes without a shell: posix_spawn with an explicit program, arguments, environment
// and working folder, in a process group of their own, with every descriptor but the three
// standard streams closed in the child. Two uses: a run to completion (input written while both
// outputs are read, output capped, a time limit) and a long-lived child that the caller talks to
// line by line. Either way, when the owner lets go, the whole group is killed and the child reaped,
// so wrapper trees (a shell or node starting the real program) never outlive their run. Unless a
// caller asks otherwise, the group also ends within moments when the program itself ends in any
// way, SIGKILL included: the guard program (base/process_guard.h), installed beside the
// executable, leads the group and kills it then. Without the guard there, children start
// directly and lose only that last tie.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "base/result.h"

namespace quillet {

// A child's environment: names and values in insertion order, each name at most once.
class ProcessEnvironment {
public:
    ProcessEnvironment() = default;
    // The given variables in order; a name given twice keeps its last value in its first place.
    ProcessEnvironment(
        std::initializer_list<std::pair<std::string_view, std::string_view>> variables);

    // The calling process's environment (environ), read at the moment of the call.
    static ProcessEnvironment of_this_process();

    // Sets or replaces a variable; a replaced one keeps its place.
    void set(std::string_view name, std::string_view value);
    // Removes a variable; absent is fine.
    void remove(std::string_view name);
    // The value, or nothing when the variable is not set.
    std::optional<std::string> get(std::string_view name) const;
    // "NAME=value" entries, in order.
    const std::vector<std::string>& entries() const { return m_entries; }

private:
    std::vector<std::string> m_entries;
};

// The folders a PATH value names, in order, keeping only absolute ones: an empty or relative
// entry would search whatever folder the program happens to run in, so that a file in a project
// folder could be run by accident. Pure.
std::vector<std::string> path_search_folders(std::string_view path);

// The first executable regular file (links followed) called `name` in path_search_folders(path),
// or nothing. `name` is a bare program name without "/". Blocking (a few stat calls).
std::optional<std::string> find_on_path(std::string_view name, std::string_view path);

// What to start. A program without "/" is searched with find_on_path in the PATH of
// `environment` (not the caller's; "/usr/local/bin:/usr/bin:/bin" when it has none); otherwise
// it is used as given (relative to the caller's working folder).
struct ProcessCommand {
    std::string program;
    std::vector<std::string> arguments;  // after argv[0], which is `program`
    std::string working_folder;          // must exist; the child starts there
    ProcessEnvironment environment;      // exactly this, nothing inherited
};

// Cancels a running run_process or a waiting ChildProcess call from any thread. Shared between
// the canceller and the run; cancelling before the run starts makes it stop at once.
class ProcessCancel {
public:
    // Fails only when the system has no descriptors left.
    static Result<std::shared_ptr<ProcessCancel>> create();
    // Idempotent; any thread; async-signal-safe.
    void cancel();
    bool cancelled() const;
    // Readable once cancelled (for poll).
    int fd() const { return m_read.get(); }

private:
    ProcessCancel(UniqueFd read, UniqueFd write)
        : m_read(std::move(read)), m_write(std::move(write)) {}
    UniqueFd m_read;
    UniqueFd m_write;
};

enum class ProcessFailureKind {
    Start,  // could not be started: missing program, no such working folder, no access
    Io,     // a pipe could not be written (other than a broken pipe) or read, or wait failed
    OutputTooLarge,  // standard output reached stdout_limit + 1 bytes
    TimedOut,        // the deadline passed first
    Cancelled,       // ProcessCancel::cancel was called first
};

struct ProcessFailure {
    ProcessFailureKind kind = ProcessFailureKind::Start;
    std::string detail;  // the system's text for Start and Io; empty otherwise
};

struct RunLimits {
    // Most standard-output bytes accepted; one more fails the run with OutputTooLarge.
    size_t stdout_limit = 2'097'152;
    // Standard error beyond this many bytes is read and dropped.
    size_t stderr_keep = 16'384;
    // None: no time limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::shared_ptr<ProcessCancel> cancel;  // optional
};

// Answers whether a time limit of this layer that has passed may act now (end the wait, kill the
// child's group). Tests set one so that a run reaches a point they name (a child has started its
// grandchild) before a short limit ends it, however slowly a busy machine starts processes; the
// program never sets one, and then a passed limit acts at once.
using ProcessLimitHold = std::function<bool()>;

// Holds back every passed limit of this layer until the guard goes away: run_process,
// run_with_timeout and a ChildProcess's waits ask the hold each time they wake (at least every
// 10 ms once their limit has passed) and act only on a yes. Tests only; set and removed while no
// limited run waits. A nested guard replaces the outer one until it goes away.
class ScopedProcessLimitHold {
public:
    explicit ScopedProcessLimitHold(ProcessLimitHold hold);
    ~ScopedProcessLimitHold();
    ScopedProcessLimitHold(const ScopedProcessLimitHold&) = delete;
    ScopedProcessLimitHold& operator=(const ScopedProcessLimitHold&) = delete;

private:
    ProcessLimitHold m_hold;
    const ProcessLimitHold* m_outer = nullptr;
};

// Whether a limit that has passed may act now: true unless a ScopedProcessLimitHold answers no.
// For blocking waits that measure a child's limit themselves (they ask again at their next wake).
// Any thread.
bool process_limit_may_act();

struct ProcessOutput {
    std::string stdout_bytes;
    std::string stderr_bytes;  // the first stderr_keep bytes
    int exit_code = 0;         // 128 + the signal number when a signal ended the child
};

// Standard input of run_process: no input reads /dev/null; an input (also an empty one) is a pipe
// written in full and then closed. A child that stops reading early (a broken pipe) is not a
// failure.
//
// Runs the command to completion: input is written while standard output and standard error are
// read (one poll loop on the calling thread, so neither side can block the other whatever the
// sizes), until both outputs reach their end; then the child's exit is collected. Any remaining
// member of its process group is killed before the child is reaped. On every failure (time
// limit, cancellation, output too large, pipe error) the whole group is killed with SIGKILL and
// the child reaped before this returns. Blocking; any thread.
std::expected<ProcessOutput, ProcessFailure> run_process(const ProcessCommand& command,
                                                         std::optional<std::string_view> input,
                                                         const RunLimits& limits);

// Starts a program that runs on by itself (a tool the user opened): in a session of its own, its
// three standard streams on /dev/null, in the command's folder and environment. Nothing waits
// for it or kills it; a thread of its own reaps it by its pid when it exits, so it never stays a
// zombie. Fails with the system's text when it cannot start. Any thread.
Result<void> spawn_detached(const ProcessCommand& command);

// How a standard stream of a long-lived child is connected.
enum class ChildStream { Pipe, Null };

// Whether a long-lived child ends with the program: EndsWithProgram puts it under the guard;
// MayOutlive is for a window the user keeps open after the program has gone (a console).
enum class ChildLifetime { EndsWithProgram, MayOutlive };

// How a read_line ended.
enum class LineEnd {
    LineFeed,     // `bytes` ends with the line feed
    EndOfStream,  // the output closed; `bytes` holds what came before (empty: nothing at all)
    Limit,        // max_bytes were read without a line feed; the rest of the line stays unread
    TimedOut,     // the deadline passed; bytes read so far stay buffered for the next call
    Cancelled,    // the ProcessCancel fired; bytes read so far stay buffered
};

struct LineRead {
    std::string bytes;
    LineEnd end = LineEnd::LineFeed;
};

// A started child whose streams stay open for its owner: write to its input, read its output line
// by line. Destroying (or kill()) kills the whole process group with SIGKILL and reaps the child.
// One owner thread at a time; not thread-safe.
class ChildProcess {
public:
    // Starts the command with its input and output connected as asked and its standard error on
    // /dev/null unless asked otherwise (an undrained error pipe could stall the child). Fails
    // with the system's text.
    static Result<ChildProcess> spawn(const ProcessCommand& command, ChildStream input,
                                      ChildStream output, ChildStream error = ChildStream::Null,
                                      ChildLifetime lifetime = ChildLifetime::EndsWithProgram);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }

    // Writes all bytes to the child's input, waiting while the pipe is full until the deadline.
    // Fails with the system's text ("Broken pipe (os error 32)" when the child closed its input),
    // "Timed out writing to the child." or "Cancelled." (the cancel fired); also when the input is
    // not a pipe or already closed.
    Result<void> write(std::string_view bytes,
                       std::optional<std::chrono::steady_clock::time_point> deadline = {},
                       const ProcessCancel* cancel = nullptr);
    // Closes the child's input so that it reads its end. Idempotent.
    void close_input();

    // Reads up to and including the next line feed, at most max_bytes in all. Bytes past the line
    // stay buffered for the next call. Fails only with the system's text of a read error or when
    // the output is not a pipe.
    Result<LineRead> read_line(size_t max_bytes,
                               std::optional<std::chrono::steady_clock::time_point> deadline = {},
                               const ProcessCancel* cancel = nullptr);

    // Waits until the child exits or the deadline passes; returns its exit code (128 + signal)
    // or nothing on time-out. The child stays unreaped (its group can still be killed) until
    // kill() or destruction.
    Result<std::optional<int>> wait_exit(
        std::optional<std::chrono::steady_clock::time_point> deadline);

    // Whether the child has exited, without waiting: its exit code, or nothing while it runs.
    // Fails with the system's text when the status cannot be read.
    Result<std::optional<int>> try_exit();

    // Hands the read ends of the output and error pipes (non-blocking) to the caller, for readers
    // on other threads; read_line fails afterwards. An invalid descriptor when not a pipe.
    UniqueFd take_output();
    UniqueFd take_error();

    // Kills the whole group with SIGKILL and reaps the child. Idempotent.
    void kill();

private:
    ChildProcess() = default;
    pid_t m_pid = -1;
    UniqueFd m_pidfd;          // readable once the child has exited
    UniqueFd m_program_pidfd;  // under the guard: the real program, killed first
    bool m_reaped = false;
    int m_exit_code = 0;
    UniqueFd m_input;
    UniqueFd m_output;
    UniqueFd m_error;
    std::string m_buffer;  // output read past the last returned line
    bool m_output_ended = false;
};

// Runs a command to its end under a time limit, for children whose output nobody reads: standard
// input, output and error on /dev/null, the wait ending as soon as the child exits (no sleeping
// between status queries). Returns the exit code (128 + the signal number when a signal ended it).
// At the limit, or when asking fails, the whole process group is killed and the child reaped.
// Failure texts embed `step` (a short noun phrase): "Could not start <step>: <system error>",
// "Could not check <step>: <system error>", "<step> took too long. Check your connection and
// installation restrictions, then retry.". Blocking; any thread.
Result<int> run_with_timeout(const ProcessCommand& command, std::chrono::milliseconds limit,
                             std::string_view step);

}  // namespace quillet
