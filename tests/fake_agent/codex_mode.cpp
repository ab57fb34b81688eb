// The fake agent as a Codex app server: reads requests from standard input, one JSON line each,
// and answers them from the scenario's codex "appServer" script:
// {"onEof": "exit"|"ignore", "methods": {"<method>": [step, …]}}. The n-th call of a method takes
// step n, the last step repeating. A step: "before" and "after" (lines written around the
// response), "result" or "error" (neither: no response), "padTo" (the response line with its line
// feed padded with spaces to exactly N bytes) and "close" (standard output closed after the step,
// then the program ends). A line is a JSON value written compactly, or {"raw": "…"} written as
// is. Without a script "initialize" answers {} and every other method an error. At the end of its
// input the server exits ("exit", the default) or waits to be killed ("ignore").
#include <algorithm>
#include "fake_agent/fake_agent.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

namespace quillet::fake_agent {

namespace {

using nlohmann::json;

bool write_all(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One scripted line: {"raw": text} as is, any other value compactly with a line feed.
std::string line_of(const json& line) {
    if (line.is_object() && line.size() == 1 && line.contains("raw") && line["raw"].is_string())
        return line["raw"].get<std::string>();
    return line.dump() + "\n";
}

void write_lines(const json& step, const char* key) {
    if (!step.contains(key))
        return;
    for (const json& line : step[key])
        write_all(line_of(line));
}

std::string response_line(const json& id, const json& step) {
    json response = {{"id", id}};
    if (step.contains("result"))
        response["result"] = step["result"];
    else
        response["error"] = step["error"];
    std::string line = response.dump();
    if (step.contains("padTo")) {
        size_t size = step["padTo"].get<size_t>();
        if (line.size() + 1 < size)
            line.append(size - 1 - line.size(), ' ');
    }
    return line + "\n";
}

json default_step(const std::string& method) {
    if (method == "initialize")
        return {{"result", json::object()}};
    return {{"error", {{"code", -32601}, {"message", "unscripted method " + method}}}};
}

// Reads standard input one line at a time; false at its end (a last unterminated line is
// still returned).
bool read_line(std::string& pending, std::string& line) {
    for (;;) {
        size_t end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        char buffer[65536];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (pending.empty())
                return false;
            line = std::move(pending);
            pending.clear();
            return true;
        }
        pending.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

int run_codex_mode(const Json& scenario, Log& log) {
    const json server = scenario.value("codex", json::object()).value("appServer", json::object());
    const json methods = server.value("methods", json::object());
    std::map<std::string, size_t> calls;
    std::string pending;
    std::string line;
    while (read_line(pending, line)) {
        log.write({{"event", "line"}, {"pid", ::getpid()}, {"line", line}});
        json message = json::parse(line, nullptr, false);
        if (!message.is_object() || !message.contains("method") || !message["method"].is_string() ||
            !message.contains("id"))
            continue;  // notifications and the client's answers need no reply
        const std::string method = message["method"].get<std::string>();
        size_t call = calls[method]++;
        json step = default_step(method);
        if (methods.contains(method) && methods[method].is_array() && !methods[method].empty()) {
            const json& steps = methods[method];
            step = steps[std::min(call, steps.size() - 1)];
        }
        write_lines(step, "before");
        if (step.contains("result") || step.contains("error"))
            write_all(response_line(message["id"], step));
        write_lines(step, "after");
        if (step.value("close", false)) {
            ::close(STDOUT_FILENO);
            log.write(end_event(nullptr, 0));
            return 0;
        }
    }
    if (server.value("onEof", std::string("exit")) == "ignore") {
        for (;;)
            ::pause();
    }
    log.write(end_event(nullptr, 0));
    return 0;
}

}  // namespace quillet::fake_agent
