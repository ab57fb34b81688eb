// Scenario reading, the event log and the start and end events of the fake agent.
#include "fake_agent/fake_agent.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

// Turns what the process was given into JSON and appends it to a log. Scenario and log path both
// come from environment variables, and trouble with either stays silent: an unusable scenario
// becomes an empty object, and an event whose log cannot be opened is dropped. The event functions
// only build a value; the caller passes it to Log::write, which opens and closes the file for each
// event, so no descriptor is held between events.
extern char** environ;

namespace quillet::fake_agent {

Json read_scenario() {
    const char* path = std::getenv("QUILLET_FAKE_AGENT_SCENARIO");
    if (path == nullptr)
        return Json::object();
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), {});
    // With exceptions turned off, bad text gives a discarded value. A file that cannot be opened
    // reads as empty text and ends the same way.
    Json scenario = Json::parse(text, nullptr, false);
    return scenario.is_discarded() ? Json::object() : scenario;
}

long long monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

Log::Log() {
    if (const char* path = std::getenv("QUILLET_FAKE_AGENT_LOG"))
        m_path = path;
}

void Log::write(const Json& event) {
    if (m_path.empty())
        return;
    int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string line = event.dump() + "\n";
    [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

Json start_event(const std::string& agent, const std::vector<std::string>& argv) {
    Json env = Json::object();
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        // Only the first equals sign separates name from value: "A=b=c" is stored as "A" with the
        // value "b=c".
        size_t equals = text.find('=');
        if (equals != std::string::npos)
            env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    char cwd[4096] = {};
    std::string folder = getcwd(cwd, sizeof cwd) ? cwd : "";
    return Json{{"event", "start"}, {"agent", agent}, {"pid", getpid()}, {"pgid", getpgrp()},
                {"argv", argv},     {"cwd", folder},  {"env", env},      {"t", monotonic_ms()}};
}

Json end_event(const Json& stdin_text, int exit_code) {
    return Json{{"event", "end"},
                {"pid", getpid()},
                {"stdin", stdin_text},
                {"exit", exit_code},
                {"t", monotonic_ms()}};
}

std::string read_all_stdin() {
    std::string bytes;
    char chunk[65536];
    for (;;) {
        // An interrupted read is retried; another error ends the loop like end of input, keeping
        // the bytes read so far.
        ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got > 0)
            bytes.append(chunk, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            return bytes;
    }
}

}  // namespace quillet::fake_agent
