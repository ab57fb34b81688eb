// Runs a program of the build as a child process with its own environment, for tests of
// start-up and of the test host: output captured through pipes, and a time limit.
#pragma once

#include <sys/types.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillet::testing {

struct ProcessOutcome {
    int exit_status = -1;  // -1 when it did not exit by itself within the limit
    std::string out;
    std::string err;
};

// Runs the program to its end (killed after timeout_ms) with exactly the given environment.
// The child starts in working_directory when one is given.
ProcessOutcome run_process(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::string& working_directory = "", int timeout_ms = 120000);

// A child that keeps running: its first output line is read while it starts, and it is
// stopped with SIGTERM when the object goes away.
class RunningProcess {
public:
    RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    // The first line of standard output (without its newline), or nullopt when none came in
    // time or the child ended first.
    std::optional<std::string> first_line(int timeout_ms = 120000);
    // Sends SIGTERM and waits; returns the exit status (-1 when killed by a signal).
    int terminate();
    // Sends SIGKILL, as a crash would end it, and waits.
    void kill();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// The environment of a test child: PATH and the sanitizer options, plus the given variables.
std::map<std::string, std::string> child_environment(
    const std::map<std::string, std::string>& extra);

}  // namespace quillet::testing
