// quillet-fake-agent: a scripted stand-in for the command-line agents, linked by tests into a
// temporary bin folder as "cursor-agent", "claude" or "codex", or as "node" beside an index.js
// (then acting as cursor-agent). The name it was started under picks the agent; its arguments pick
// the scenario key, whose step says what to read, print, leave behind and exit with.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "fake_agent/fake_agent.h"

namespace {

using quillet::fake_agent::Json;
using quillet::fake_agent::Log;

bool has(const std::vector<std::string>& words, const std::string& word) {
    for (const std::string& each : words)
        if (each == word)
            return true;
    return false;
}

// cursor-agent: "status" (status --format json), "listModels" (--list-models), "print" (a
// conversation, --print) and "login".
std::string cursor_key(const std::vector<std::string>& args) {
    if (has(args, "--list-models"))
        return "listModels";
    if (has(args, "--print"))
        return "print";
    if (!args.empty() && args[0] == "status")
        return "status";
    if (!args.empty() && args[0] == "login")
        return "login";
    return "";
}

// claude: "authStatus" (auth status), "authLogin" (auth login), anything else "open".
std::string claude_key(const std::vector<std::string>& args) {
    if (args.size() >= 2 && args[0] == "auth" && args[1] == "status")
        return "authStatus";
    if (args.size() >= 2 && args[0] == "auth" && args[1] == "login")
        return "authLogin";
    return "open";
}

void write_stream(int fd, const Json& step, const char* text_key, const char* size_key) {
    std::string bytes;
    if (step.contains(text_key) && step[text_key].is_string())
        bytes = step[text_key].get<std::string>();
    else if (step.contains(size_key) && step[size_key].is_number_unsigned())
        bytes.assign(step[size_key].get<size_t>(), 'x');
    std::string_view left = bytes;
    while (!left.empty()) {
        ssize_t written = ::write(fd, left.data(), left.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        left.remove_prefix(static_cast<size_t>(written));
    }
}

// A child left in the agent's process group, sleeping with its streams on /dev/null, as a
// wrapper's real program would be.
void leave_grandchild(Log& log) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (;;)
            pause();
    }
    log.write(Json{{"event", "grandchild"}, {"pid", pid}, {"pgid", getpgrp()}});
}

int follow_step(const Json& step, Log& log) {
    Json stdin_text = nullptr;
    if (step.value("readStdin", true))
        stdin_text = quillet::fake_agent::read_all_stdin();
    if (step.value("grandchild", false))
        leave_grandchild(log);
    write_stream(STDOUT_FILENO, step, "stdout", "stdoutBytes");
    write_stream(STDERR_FILENO, step, "stderr", "stderrBytes");
    if (long long sleep_ms = step.value("sleepMs", 0LL); sleep_ms > 0) {
        timespec pause_for{static_cast<time_t>(sleep_ms / 1000), (sleep_ms % 1000) * 1'000'000};
        while (nanosleep(&pause_for, &pause_for) != 0 && errno == EINTR) {
        }
    }
    if (step.value("hang", false))
        for (;;)
            pause();
    int exit_code = step.value("exit", 0);
    log.write(quillet::fake_agent::end_event(stdin_text, exit_code));
    return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> all(argv, argv + argc);
    std::string name = all[0].substr(all[0].rfind('/') + 1);
    std::string agent = name;
    size_t first = 1;
    if (name == "node") {
        // node <folder>/index.js <arguments>: an npm-style cursor-agent installation.
        agent = "cursor-agent";
        first = 2;
    }
    Log log;
    Json scenario = quillet::fake_agent::read_scenario();
    log.write(quillet::fake_agent::start_event(agent, all));

    if (agent == "codex") {
        // The app server of the Codex CLI: the one mode that talks in lines both ways.
#ifdef QUILLET_FAKE_AGENT_CODEX
        return quillet::fake_agent::run_codex_mode(scenario, log);
#else
        std::fprintf(stderr, "quillet-fake-agent: codex mode not built\n");
        return 2;
#endif
    }
    std::vector<std::string> args(all.begin() + static_cast<long>(std::min(first, all.size())),
                                  all.end());
    std::string key;
    if (agent == "cursor-agent")
        key = cursor_key(args);
    else if (agent == "claude")
        key = claude_key(args);
    if (key.empty() || !scenario.contains(agent) || !scenario[agent].contains(key)) {
        std::fprintf(stderr, "quillet-fake-agent: no scenario for %s %s\n", agent.c_str(),
                     key.c_str());
        return 2;
    }
    return follow_step(scenario[agent][key], log);
}
