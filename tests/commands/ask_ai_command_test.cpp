// The one-shot question through the command table against the loopback fake endpoint, and
// endpoint requests waiting on the network without holding a thread: more requests than the
// blocking pool has threads can hang at a slow server while commands keep answering, and
// aborting their tasks ends them at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ai/api_keys.h"
#include "ai/chat_completion.h"
#include "ai/memory_keyring.h"
#include "base/json_writer.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "fake_openai/fake_openai.h"
#include "runtime/runtime.h"
#include "support/app_state.h"
#include "support/eventually.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet::commands {
namespace {

// If each request held a pool thread, at most 32 could be under way and the wait for all 40 at the
// server would fail.
constexpr int HELD_REQUESTS = 40;  // above the 32 threads of the blocking pool

// An empty optional inside a successful result means that no key is stored, which is different
// from an error in reading the key.
asio::awaitable<Result<std::optional<std::string>>> no_key(EndpointProvider) {
    co_return std::optional<std::string>();
}

// Takes the settings by value, so the coroutine owns its copy. It may run after the loop that
// spawned it has moved on, when a reference could be left dangling.
asio::awaitable<void> held_completion(Settings settings) {
    std::vector<json::JsonValue> messages = {json::JsonValue::object(
        {{"role", json::JsonValue::string("user")}, {"content", json::JsonValue::string("hi")}})};
    CompletionServices services{&no_key};
    auto completion = request_chat_completion(std::move(settings), std::move(messages),
                                              std::nullopt, std::move(services));
    // The coroutine is suspended here while the server holds back its reply. The outcome is
    // dropped, as the test only looks at whether the task has ended.
    CompletionOutcome outcome = co_await std::move(completion);
    (void)outcome;
}

// One project in a real workspace, with the app's keyring replaced by one in memory, so tests
// neither read nor change the keys of the machine they run on.
class AskAiCommand : public quillet::testing::WorkspaceFixture {
protected:
    void SetUp() override {
        // Has to come first: the calls below add their records to the workspace it sets up.
        WorkspaceFixture::SetUp();
        Source source = add_source("s1", m_project.base().string());
        add_project("p1", source, "project");
        m_environment.state = quillet::testing::app_state_over(workspace());
        m_keyring = std::make_shared<MemoryKeyring>();
        set_app_keyring(m_keyring);
    }
    // The keyring is set through a free function and so outlives this fixture object; without the
    // reset, a later test in the same process would find this test's keys.
    void TearDown() override { set_app_keyring(nullptr); }

    // Stores the settings straight in the database, where the next command reads them. A second
    // call replaces the row, so one test can change endpoints midway.
    void use_endpoint(const std::string& base_url) {
        Settings settings = default_settings();
        settings.ai_base_url = base_url;
        settings.ai_model = "m";
        std::string quoted;
        // Doubles each single quote, as the JSON goes into the SQL statement as a quoted literal;
        // an undoubled quote would end the literal early.
        for (char c : json::write_json(settings))
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        exec("INSERT OR REPLACE INTO kv(key,value) VALUES('settings','" + quoted + "')");
    }

    quillet::testing::ProjectFolder m_project;
    CommandEnvironment m_environment;
    // Shared with the app, so a key put here after SetUp is seen by the next command.
    std::shared_ptr<MemoryKeyring> m_keyring;
};

TEST_F(AskAiCommand, AsksTheActiveEndpointWithTheOverviewAndTheKey) {
    quillet::testing::FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    use_endpoint(fake.origin() + "/v1");
    m_keyring->put(std::string(AI_KEY_SERVICE), "ai-api-key", "sk-local");
    m_project.file("PROJECT.md", "# Overview");
    // Serves one request only; the second question below finds the queue empty and gets the fake's
    // default reply.
    fake.queue({{{"json", {{"choices", {{{"message", {{"content", " answer "}}}}}}}}}});
    auto reply = testing::call(command_table(), m_environment, "ask_ai",
                               R"({"projectId":"p1","prompt":" hi ","includeOverview":true})");
    ASSERT_TRUE(reply.ok()) << reply.text;
    // The answer keeps its outer spaces, while the prompt " hi " is sent as "hi".
    EXPECT_EQ(reply.text, R"(" answer ")");
    auto requests = fake.requests();
    // Must stop the test on failure, because the checks below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(std::find(requests[0].headers.begin(), requests[0].headers.end(),
                        std::pair<std::string, std::string>{"Authorization", "Bearer sk-local"}),
              requests[0].headers.end());
    // The overview goes as a user message of its own, before the prompt. The closing bracket in
    // the expected text shows that nothing follows the prompt.
    EXPECT_NE(requests[0].body.find(R"({"content":"Reference overview for project project:\n)"
                                    R"(<project-overview>\n# Overview\n</project-overview>",)"
                                    R"("role":"user"},{"content":"hi","role":"user"}])"),
              std::string::npos)
        << requests[0].body;

    auto default_reply =
        testing::call(command_table(), m_environment, "ask_ai",
                      R"({"projectId":"p1","prompt":"q","includeOverview":false})");
    EXPECT_TRUE(default_reply.ok()) << default_reply.text;
    EXPECT_EQ(default_reply.text, R"("fake reply")");
    // An address in a private network still counts as remote: plain HTTP is accepted for the
    // loopback fake but refused here.
    use_endpoint("http://192.168.1.5/v1");
    auto refused = testing::call(command_table(), m_environment, "ask_ai",
                                 R"({"projectId":"p1","prompt":"q","includeOverview":false})");
    EXPECT_EQ(refused.text, "Use HTTPS for a remote AI endpoint, or HTTP for localhost.");
}

TEST(HeldRequests, DoNotDelayOtherCommandsAndEndWhenAborted) {
    quillet::testing::TempFolder folder;
    auto workspace = open_workspace(folder.path());
    ASSERT_TRUE(workspace) << workspace.error();
    CommandEnvironment environment;
    environment.state =
        std::make_shared<runtime::AppState>(std::move(workspace).value(), nullptr, "");

    quillet::testing::FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    // The delay of 600,000 ms is ten minutes, so no request can end by itself while the test runs.
    // Tasks that finish do so because they were aborted.
    fake.set_reply_hook([](const quillet::testing::FakeRequest&) {
        return std::optional<quillet::testing::FakeReply>(
            {{"json", {{"a", 1}}}, {"delayMs", 600'000}});
    });
    Settings settings = default_settings();
    settings.ai_base_url = fake.origin() + "/v1";
    settings.ai_model = "fake-model";

    std::vector<runtime::TaskHandle> tasks;
    for (int i = 0; i < HELD_REQUESTS; ++i)
        tasks.push_back(runtime::Runtime::shared().spawn(held_completion(settings)));
    // Waits until all 40 requests are at the server. The checks after it mean something only while
    // every one of them is pending.
    ASSERT_TRUE(
        quillet::testing::eventually([&] { return fake.requests().size() == HELD_REQUESTS; }));
    // None of the waiting requests occupies a pool thread; they are suspended coroutines.
    EXPECT_EQ(runtime::Runtime::shared().busy_blocking_threads(), 0u);

    // Run while the 40 requests still hang, to show that an ordinary command gets through.
    auto reply = testing::call(command_table(), environment, "bootstrap", "{}");
    EXPECT_TRUE(reply.ok()) << reply.text;

    for (const auto& task : tasks)
        task.abort();
    // An abort does not end the task before the call returns, so the test polls for it. Every task
    // must finish, long before its reply is due.
    EXPECT_TRUE(quillet::testing::eventually([&] {
        return std::all_of(tasks.begin(), tasks.end(),
                           [](const runtime::TaskHandle& task) { return task.finished(); });
    }));
}

}  // namespace
}  // namespace quillet::commands
