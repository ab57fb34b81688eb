// The draft command through the command table: exactly the reviewed messages reach the loopback
// fake endpoint or the scripted agent, each family of provider failure reaches the result in its
// form (inspectable or plain), the draft is redacted, and the context is consumed whatever
// happens.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <filesystem>

#include "ai/api_keys.h"
#include "ai/cli_chat.h"
#include "ai/memory_keyring.h"
#include "base/json_codec.h"
#include "fake_openai/fake_openai.h"
#include "inspector/overview_draft.h"
#include "support/fake_agent.h"
#include "support/project_commands.h"

namespace quillet {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Most tests put a prepared context into the application state with store, then run the command
// with its id through draft and compare the reply. A context works once: the first draft takes it
// out, and a used or unknown id gets this sentence, so each further draft needs a new store. The
// fake endpoint or agent must have its answer scripted before draft runs, and its recorded
// requests are read afterwards. The time limit test skips the command and the store and calls the
// request coroutine directly, so that it can pass a limit of its own.
constexpr std::string_view EXPIRED =
    "This context review expired or was used. Scan and review the project again.";

// The members are listed with content before role, the order in which the expected request body
// shows them.
json::JsonValue message(std::string role, std::string content) {
    return json::JsonValue::object({{"content", json::JsonValue::string(std::move(content))},
                                    {"role", json::JsonValue::string(std::move(role))}});
}

// Builds a chat completion answer with a single choice. The extra pair of braces matters:
// nlohmann::json reads a list of string-keyed pairs as an object, and a list holding that object
// as an array. A finish of "length" scripts an answer cut off by the token limit.
Json choice(Json message, Json finish = "stop") {
    return {{"json", {{"choices", {{{"message", message}, {"finish_reason", finish}}}}}}};
}

class OverviewDraftCommand : public testing::ProjectCommandFixture {
protected:
    // Stores a reviewed context for project p1 and returns its id.
    std::string store(AiTarget target, std::optional<std::string> revision = std::nullopt,
                      std::optional<std::string> write_blocked = std::nullopt) {
        PreparedInspectorContext context;
        // Counting up keeps ids distinct within a test, so a draft cannot meet the id of a context
        // that was already used.
        context.id = "ctx-" + std::to_string(++m_contexts);
        context.project_id = "p1";
        context.messages = {message("system", "Be brief."), message("user", "Evidence \"e\"")};
        // The prompt is derived from the target and the messages, so it must be built before the
        // target is moved into the context below.
        context.prompt = prompt_payload_text(target, context.messages);
        // An unusual number that can be followed through: it comes back as max_tokens in the
        // request and as token_limit in a failure's details.
        context.output_tokens = 777;
        context.timeout_minutes = 1;
        context.target = std::move(target);
        context.overview_revision = std::move(revision);
        context.write_blocked = std::move(write_blocked);
        // Copied now because the whole context is moved into the store.
        std::string id = context.id;
        MonotonicInstant now = std::chrono::steady_clock::now();
        // Creation time and store time are the same instant, so the context has no age when it
        // goes in.
        context.created = now;
        auto stored =
            store_inspector_context(*m_state->inspector_contexts, std::move(context), now);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
        EXPECT_TRUE(stored) << stored.error();
        return id;
    }

    // Aims the Local provider at the fake. The base URL ends in /v1 and the command adds the rest,
    // which gives the path /v1/chat/completions seen in the requests.
    AiTarget endpoint(const quillet::testing::FakeOpenAi& fake) const {
        AiTarget target;
        target.settings = default_settings();
        target.settings.ai_provider = EndpointProvider::Local;
        target.settings.ai_base_url = fake.origin() + "/v1";
        target.settings.ai_model = "draft-model";
        return target;
    }

    // The ids are pasted into the JSON without escaping, so they must hold no quotes or
    // backslashes.
    commands::CommandReply draft(const std::string& context_id, const std::string& project = "p1") {
        return call("draft_project_overview",
                    R"({"projectId":")" + project + R"(","contextId":")" + context_id + R"("})");
    }

    int m_contexts = 0;
};

TEST_F(OverviewDraftCommand, SendsTheReviewedMessagesAndRedactsTheDraft) {
    quillet::testing::FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    // The account name for the Local provider has no provider suffix. This key is sent as the
    // bearer token and must also be blotted out of the draft.
    m_keyring->put(std::string(AI_KEY_SERVICE), "ai-api-key", "sk-echo");
    // The answer wraps the draft in a Markdown fence, labelled with a capital letter, and repeats
    // the key. The expected reply has lost the fence, shows [redacted] for the key and ends in one
    // line break.
    fake.queue({choice({{"content", "```Markdown\n# Atlas\nKey: sk-echo\n```"}})});
    std::string id = store(endpoint(fake), "rev-1", "Saving is disabled.");

    commands::CommandReply reply = draft(id);
    ASSERT_TRUE(reply.ok()) << reply.text;
    EXPECT_EQ(reply.text, R"({"content":"# Atlas\nKey: [redacted]\n","revision":"rev-1",)"
                          R"("writeBlocked":"Saving is disabled."})");
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    // The body is compared as exact text: only the reviewed messages, in their order, with the
    // context's token limit and no streaming.
    EXPECT_EQ(requests[0].body,
              R"({"max_tokens":777,"messages":[{"content":"Be brief.","role":"system"},)"
              R"({"content":"Evidence \"e\"","role":"user"}],"model":"draft-model",)"
              R"("stream":false})");
    // The whole header list is compared, so an additional header fails the test too. The length is
    // taken from the body that arrived.
    http::Headers expected = {{"Host", "127.0.0.1:" + std::to_string(fake.port())},
                              {"Accept", "*/*"},
                              {"Content-Type", "application/json"},
                              {"Authorization", "Bearer sk-echo"},
                              {"Content-Length", std::to_string(requests[0].body.size())}};
    EXPECT_EQ(requests[0].headers, expected);

    // The context was consumed by the draft.
    EXPECT_EQ(draft(id).text, EXPIRED);

    // A new, empty keyring takes the key away. Both the fixture's pointer and the application's
    // must change, or the command would still find the old one.
    m_keyring = std::make_shared<MemoryKeyring>();
    set_app_keyring(m_keyring);
    // Forgets the first exchange, so that the request count below is 1 again.
    fake.reset();
    fake.queue({choice({{"content", "# Plain"}})});
    reply = draft(store(endpoint(fake)));
    // Without a stored revision or a write block the members are still present, as null.
    EXPECT_EQ(reply.text, R"({"content":"# Plain\n","revision":null,"writeBlocked":null})");
    requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    for (const auto& [name, value] : requests[0].headers)
        EXPECT_NE(name, "Authorization");
}

TEST_F(OverviewDraftCommand, EveryFailureFamilyReachesTheResult) {
    quillet::testing::FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    m_keyring->put(std::string(AI_KEY_SERVICE), "ai-api-key", "sk-q");
    // Draft is a successful reply with content, Inspectable is a successful reply that carries a
    // failure inside it, and Plain is a failed command with only a sentence.
    enum class Form { Draft, Inspectable, Plain };
    struct Case {
        const char* name;
        Json reply;
        Form form;
        std::string expected;  // the reply's JSON, the inspectable sentence or the plain failure
        // Whether the failure also carries details of the endpoint's response.
        bool diagnosed = false;
    };
    // The texts containing sk-q repeat the stored key, to show it is redacted in messages and
    // excerpts. The large body is 2 * 1024 * 1024 + 1 = 2,097,153 bytes, one past the limit, and
    // is the inspectable case without response details. The explicit length 5 keeps the nul and
    // the letter after it in the string. The last two answers are not failures: a fence labelled
    // js, or one without a body, stays in the draft.
    const Case cases[] = {
        {"http error",
         {{"status", 401}, {"json", {{"error", {{"message", "bad key sk-q"}}}}}},
         Form::Inspectable,
         "AI endpoint returned an error (HTTP 401 Unauthorized). bad key [redacted]",
         true},
        {"cut short", choice({{"content", "# Half"}}, "length"), Form::Inspectable,
         "The provider reached its output limit before finishing the draft.", true},
        {"invalid json",
         {{"body", "not json sk-q"}},
         Form::Inspectable,
         "The endpoint returned invalid JSON. Check the base URL and API compatibility.",
         true},
        {"body over 2 MiB",
         {{"body", std::string(2 * 1024 * 1024 + 1, 'x')}},
         Form::Inspectable,
         "AI response exceeded the 2 MiB response limit."},
        {"nul in the draft", choice({{"content", std::string("# A\0B", 5)}}), Form::Plain,
         std::string(UNUSABLE_DRAFT)},
        {"another language keeps its fence", choice({{"content", "```js\nx()\n```"}}), Form::Draft,
         R"({"content":"```js\nx()\n```\n","revision":null,"writeBlocked":null})"},
        {"too little fence body", choice({{"content", "```md\n```"}}), Form::Draft,
         R"({"content":"```md\n```\n","revision":null,"writeBlocked":null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.queue({c.reply});
        // Each case stores a new context, because the one before it was used up even if its draft
        // failed.
        commands::CommandReply reply = draft(store(endpoint(fake)));
        // Only a plain failure makes the command itself fail; an inspectable one arrives as a
        // normal result.
        EXPECT_EQ(reply.ok(), c.form != Form::Plain) << reply.text;
        if (c.form != Form::Inspectable) {
            EXPECT_EQ(reply.text, c.expected);
            continue;
        }
        auto result = json::read_json<OverviewDraftReply>(reply.text);
        ASSERT_TRUE(result) << result.error();
        const auto* failure = std::get_if<DraftFailureReply>(&result->value);
        ASSERT_NE(failure, nullptr) << reply.text;
        EXPECT_EQ(failure->error.message, c.expected);
        EXPECT_EQ(failure->error.response.has_value(), c.diagnosed);
        if (failure->error.response) {
            EXPECT_EQ(failure->error.response->token_limit, 777u);
            EXPECT_EQ(failure->error.response->body_excerpt.find("sk-q"), std::string::npos);
        }
    }
}

TEST_F(OverviewDraftCommand, AContextIsConsumedEvenWhenTheProjectIsGone) {
    AiTarget target;
    target.settings = default_settings();
    std::string id = store(target);
    // The project goes after the context was stored, so the first draft finds the context but no
    // project. The second draft shows that the context was taken all the same.
    exec("DELETE FROM projects WHERE id='p1'");
    EXPECT_EQ(draft(id).text, "Project not found. Refresh your library.");
    EXPECT_EQ(draft(id).text, EXPIRED);
    EXPECT_EQ(draft("ctx-unknown").text, EXPIRED);
}

TEST_F(OverviewDraftCommand, TheTimeLimitCoversTheWholeExchange) {
    quillet::testing::FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    // The fake waits 120 seconds before it answers while the limit below is 300 milliseconds, so
    // the limit must end the exchange.
    fake.queue({{{"delayMs", 120'000}, {"json", {{"choices", Json::array()}}}}});
    PreparedInspectorContext context;
    // No id or project is set, since neither the store nor the command takes part here.
    context.messages = {message("user", "x")};
    context.output_tokens = 10;
    context.target = endpoint(fake);
    DraftServices services{
        CompletionServices{
            [](EndpointProvider) -> asio::awaitable<Result<std::optional<std::string>>> {
                // A success holding an empty optional means that no key is stored, which is
                // different from a failed lookup.
                co_return std::optional<std::string>();
            }},
        {}};
    // The coroutine runs on the pool's one thread, while the test thread blocks on the future.
    asio::thread_pool pool(1);
    Result<OverviewDraftReply> reply =
        asio::co_spawn(pool, request_overview_draft(std::move(context), 300ms, std::move(services)),
                       asio::use_future)
            .get();
    // Running out of time is an inspectable failure inside a successful result, not an error of
    // the call.
    ASSERT_TRUE(reply) << reply.error();
    const auto* failure = std::get_if<DraftFailureReply>(&reply->value);
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->error.message.starts_with("Could not contact the AI endpoint: "))
        << failure->error.message;
    // No response came in before the limit, so there is nothing to show about it.
    EXPECT_FALSE(failure->error.response);
}

TEST_F(OverviewDraftCommand, AnAgentReceivesTheReviewedPrompt) {
    quillet::testing::FakeAgentBin agents;
    AiTarget target;
    target.settings = default_settings();
    // With a cli target set, the draft goes to the linked fake program instead of an endpoint.
    target.cli = CliTarget{CliLocation{agents.link("cursor-agent"), std::nullopt},
                           (agents.root() / "cursor").string(), std::nullopt, Provider::Cursor};
    const Json signed_in = {{"stdout", R"({"isAuthenticated":true,"hasRefreshToken":true})"}};
    // The agent is started twice for one draft: status to confirm the sign-in, then print to get
    // the answer.
    agents.scenario(
        {{"cursor-agent",
          {{"status", signed_in}, {"print", {{"stdout", R"({"result":"# Agent"})"}}}}}});
    std::string id = store(target, "rev-2");
    // Read before the draft, which removes the context. back() is the one just stored, and the
    // lock is a temporary that ends with this statement, before the command needs the store.
    std::string prompt = m_state->inspector_contexts->lock().value()->back().prompt;

    commands::CommandReply reply = draft(id);
    ASSERT_TRUE(reply.ok()) << reply.text;
    EXPECT_EQ(reply.text, R"({"content":"# Agent\n","revision":"rev-2","writeBlocked":null})");
    ASSERT_EQ(agents.events("end").size(), 2u);
    // Entry 0 is the status run and entry 1 the print run. The prompt arrives on standard input,
    // unchanged.
    EXPECT_EQ(agents.events("end")[1]["stdin"], prompt);

    // The sign-in still succeeds here, and only the print run reports an error and exits with 1.
    agents.scenario(
        {{"cursor-agent",
          {{"status", signed_in},
           {"print", {{"stdout", R"({"is_error":true,"result":"boom"})"}, {"exit", 1}}}}}});
    reply = draft(store(target));
    ASSERT_TRUE(reply.ok()) << reply.text;
    auto result = json::read_json<OverviewDraftReply>(reply.text);
    ASSERT_TRUE(result) << result.error();
    const auto* failure = std::get_if<DraftFailureReply>(&result->value);
    ASSERT_NE(failure, nullptr) << reply.text;
    // The sentence is not fixed here, only that there is one. An agent's failure carries no
    // response details.
    EXPECT_FALSE(failure->error.message.empty());
    EXPECT_FALSE(failure->error.response);
}

}  // namespace
}  // namespace quillet
