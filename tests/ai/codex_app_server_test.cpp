/*
 * Runs the app-server client against a real child process, a scripted fake agent, so pipes,
 * signals and process exit are exercised rather than simulated. Each test writes a scenario,
 * starts the server through the fixture, sends requests over the connection and then compares what
 * the client returned with what the agent logged. The scenario must be on disk before the start,
 * and the log is best read after the server has ended. Fixtures share nothing, as each has its own
 * temporary folder.
 */
#include "ai/codex_app_server.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/scripted_codex_channel.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

using testing::run;
using testing::TempFolder;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// Tests wait on the task's own thread: blocking there is harmless.
asio::awaitable<Result<void>> run_inline(std::function<void()> step) {
    // The step returns nothing, so this reports success once it has run; an outcome has to travel
    // through what the step captures.
    step();
    co_return Result<void>();
}

// The fake agent linked as "codex" in a bin folder, with its scenario and log, and a work folder.
class FakeCodex {
public:
    explicit FakeCodex(const Json& app_server) {
        fs::create_directories(m_folder.path() / "bin");
        fs::create_directories(work());
        fs::create_symlink(fs::path(quillet::testing::build_dir()) / "quillet-fake-agent",
                           program());
        // The outer key is the name the agent is linked under. The file name is repeated in
        // command(), so change both together.
        testing::write_bytes(m_folder.path() / "scenario.Json",
                             Json{{"codex", {{"appServer", app_server}}}}.dump());
    }

    fs::path program() const { return m_folder.path() / "bin" / "codex"; }
    fs::path work() const { return m_folder.path() / "work"; }

    ProcessCommand command() const {
        ProcessEnvironment environment = ProcessEnvironment::of_this_process();
        environment.set("QUILLET_FAKE_AGENT_SCENARIO",
                        (m_folder.path() / "scenario.Json").string());
        environment.set("QUILLET_FAKE_AGENT_LOG", (m_folder.path() / "log.jsonl").string());
        return {program().string(), {}, work().string(), std::move(environment)};
    }

    Result<CodexAppServer> start() const {
        return run(start_codex_app_server(command(), run_inline));
    }

    // Reads the log afresh on each call and keeps its order, so the result is a snapshot. A line
    // that is not complete JSON makes the parse throw and fails the test.
    std::vector<Json> events(const std::string& kind) const {
        std::vector<Json> found;
        std::istringstream lines(testing::read_bytes(m_folder.path() / "log.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            Json event = Json::parse(line);
            if (event["event"] == kind)
                found.push_back(event);
        }
        return found;
    }

    std::vector<std::string> lines_read() const {
        std::vector<std::string> lines;
        for (const Json& event : events("line"))
            lines.push_back(event["line"]);
        return lines;
    }

private:
    TempFolder m_folder;
};

// Takes the server by value: the caller moves it in and must not use it afterwards.
void stop(CodexAppServer server, std::chrono::milliseconds grace = CODEX_STOP_GRACE) {
    run(stop_codex_app_server(std::move(server), run_inline, grace));
}

// Signal 0 delivers nothing and only checks the pid. Any failure but ESRCH, such as EPERM, still
// means that the process exists. A child that has ended but was not reaped also counts as
// existing, so a false result shows that it was reaped too.
bool process_exists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(CodexAppServer, StartsWithItsArgumentsAndHandshakeAndStopsWhenInputCloses) {
    FakeCodex fake(Json{{"methods", {{"account/read", {{{"result", {{"account", nullptr}}}}}}}}});
    Result<CodexAppServer> server = fake.start();
    ASSERT_TRUE(server) << server.error();
    Result<bool> chatgpt = run(codex_account_type(server->connection));
    ASSERT_TRUE(chatgpt) << chatgpt.error();
    EXPECT_FALSE(*chatgpt);
    // A server that ends when its input closes is never waited for to the end of the grace; the
    // grace is long so that a slow machine cannot make the server look as if it had ignored it.
    constexpr auto grace = std::chrono::minutes(1);
    auto started = std::chrono::steady_clock::now();
    stop(std::move(*server), grace);
    EXPECT_LT(std::chrono::steady_clock::now() - started, grace);

    std::vector<Json> start = fake.events("start");
    ASSERT_EQ(start.size(), 1u);
    std::vector<std::string> argv = {fake.program().string()};
    argv.insert(argv.end(), codex_app_server_arguments().begin(),
                codex_app_server_arguments().end());
    EXPECT_EQ(start[0]["argv"], Json(argv));
    // The count includes the program path, so 22 means 21 arguments, and argv[5] is the fifth of
    // them.
    EXPECT_EQ(argv.size(), 22u);
    EXPECT_EQ(argv[5], "cli_auth_credentials_store=\"keyring\"");
    EXPECT_EQ(start[0]["cwd"], fake.work().string());
    // Compared as exact text, so key order and the client version matter. The notification carries
    // no id, which is why account/read gets 2 and not 3.
    EXPECT_EQ(fake.lines_read(),
              (std::vector<std::string>{
                  R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"quillet",)"
                  R"("title":"Quillet","version":"1.2.2"}}})",
                  R"({"method":"initialized"})",
                  R"({"id":2,"method":"account/read","params":{"refreshToken":false}})"}));
    EXPECT_EQ(fake.events("end").size(), 1u);  // it ended by itself
}

TEST(CodexAppServer, KillsAServerThatIgnoresItsClosedInput) {
    FakeCodex fake(Json{{"onEof", "ignore"}});
    Result<CodexAppServer> server = fake.start();
    ASSERT_TRUE(server) << server.error();
    pid_t pid = fake.events("start")[0]["pid"].get<pid_t>();
    stop(std::move(*server), std::chrono::milliseconds(100));
    EXPECT_FALSE(process_exists(pid));
    // A killed agent has no chance to log its end, unlike one that exits by itself.
    EXPECT_TRUE(fake.events("end").empty());
}

TEST(CodexAppServer, DroppingTheServerKillsIt) {
    FakeCodex fake(Json{{"onEof", "ignore"}});
    // Declared outside the block because it is checked after the server is destroyed. That check
    // does not wait, so destruction itself must finish the kill.
    pid_t pid = -1;
    {
        Result<CodexAppServer> server = fake.start();
        ASSERT_TRUE(server) << server.error();
        pid = fake.events("start")[0]["pid"].get<pid_t>();
        EXPECT_TRUE(process_exists(pid));
    }
    EXPECT_FALSE(process_exists(pid));
}

TEST(CodexAppServer, ReadsThroughThePipeUpToTheLineLimit) {
    const std::string too_long = "Codex output exceeded the 2 MiB response limit.";
    struct Case {
        Json steps;
        std::string expected;  // empty: the request succeeds
    };
    // The first two cases pin the limit as inclusive: a line of exactly CODEX_LINE_LIMIT passes
    // and one byte more fails. In the third, the newline ends a line holding half an object, so
    // the request fails although a valid result follows.
    const Case cases[] = {
        {{{{"result", "ok"}, {"padTo", CODEX_LINE_LIMIT}}}, ""},
        {{{{"result", "ok"}, {"padTo", CODEX_LINE_LIMIT + 1}}}, too_long},
        {{{{"before", {{{"raw", "{\"half\":\n"}}}}, {"result", 1}}},
         "Codex CLI returned an unreadable message."},
        {{{{"close", true}}},
         "Codex CLI closed its connection. Update Codex and check AI connection settings."},
        {{{{"error", {{"code", 1}}}}},
         "Codex could not complete x/y. Check your CLI version, sign-in and selected model."},
    };
    for (const Case& c : cases) {
        FakeCodex fake(Json{{"methods", {{"x/y", c.steps}}}});
        // Declared after the fake, so it is destroyed first and the process is gone before its
        // folder is.
        Result<CodexAppServer> server = fake.start();
        ASSERT_TRUE(server) << server.error();
        Result<json::JsonValue> result =
            run(codex_request(server->connection, "x/y", json::JsonValue::object()));
        EXPECT_EQ(result ? "" : result.error(), c.expected) << c.steps.dump().substr(0, 80);
    }
}

TEST(CodexAppServer, RefusesServerRequestsOverThePipe) {
    Json request = {{"id", "srv-1"}, {"method", "item/commandExecution/requestApproval"}};
    // The agent sends its own request ahead of the result, so the client meets it while still
    // waiting for x/y and must answer without losing that result.
    FakeCodex fake(Json{{"methods", {{"x/y", {{{"before", {request}}, {"result", 3}}}}}}});
    Result<CodexAppServer> server = fake.start();
    ASSERT_TRUE(server) << server.error();
    Result<json::JsonValue> result =
        run(codex_request(server->connection, "x/y", json::JsonValue::object()));
    ASSERT_TRUE(result) << result.error();
    // Stopping before reading the log lets the agent take in the refusal, which may still be in
    // the pipe when the result arrives.
    stop(std::move(*server));
    std::vector<std::string> lines = fake.lines_read();
    // The four are initialize, initialized, x/y and the refusal, which repeats the agent's string
    // id unchanged.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], R"({"error":{"code":-32601,"message":"Interactive tool requests are )"
                        R"(disabled"},"id":"srv-1"})");
}

TEST(CodexAppServer, FailsToStartAMissingProgram) {
    FakeCodex fake(Json::object());
    ProcessCommand command = fake.command();
    // Only the program is wrong; the work folder and environment stay valid, so the failure can
    // come from nothing else.
    command.program = (fake.work() / "no-such-codex").string();
    Result<CodexAppServer> server = run(start_codex_app_server(command, run_inline));
    ASSERT_FALSE(server);
    EXPECT_TRUE(server.error().starts_with("Could not run the provider CLI: ")) << server.error();
}

}  // namespace
}  // namespace quillet
