// The scripted fake of the command-line agents (quillet-fake-agent), shared by its modes: the
// scenario it follows ($QUILLET_FAKE_AGENT_SCENARIO, a JSON file) and the JSON-lines log it appends
// to ($QUILLET_FAKE_AGENT_LOG), which tests read to see how the agent was started and what it got.
// A test tool: it exits with code 2 and a line on standard error when it cannot follow a scenario.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillet::fake_agent {

using Json = nlohmann::json;

// The parsed scenario file, or an empty object when the variable is unset, the file is missing or
// it is not JSON. One object for every agent a test links:
// {"cursor-agent":{"status":step,...},"claude":{"authStatus":step,...},"codex":{"appServer":...}}.
// main() logs the start event before it hands the scenario to a mode.
Json read_scenario();

// Milliseconds on the monotonic clock, comparable between processes of one boot.
long long monotonic_ms();

// Appends one compact JSON line per event to the log file; a write is one O_APPEND write, so lines
// of several fake agents writing at once never interleave. Without a log path it writes nothing.
class Log {
public:
    Log();  // the path from $QUILLET_FAKE_AGENT_LOG
    void write(const Json& event);

private:
    std::string m_path;
};

// {"event":"start","agent","pid","pgid","argv","cwd","env","t"}: `argv` is the full argument list
// (argv[0] included), `env` an object of every variable.
Json start_event(const std::string& agent, const std::vector<std::string>& argv);

// {"event":"end","pid","stdin","exit","t"}: what the agent read on standard input (null when it did
// not read it) and its exit code, logged when it ends by itself.
Json end_event(const Json& stdin_text, int exit_code);

// Reads standard input to its end.
std::string read_all_stdin();

// The app-server mode of "codex": follows scenario["appServer"] on standard input and output and
// returns the exit code. Built only when tests/fake_agent/codex_mode.cpp is present.
int run_codex_mode(const Json& scenario, Log& log);

}  // namespace quillet::fake_agent
