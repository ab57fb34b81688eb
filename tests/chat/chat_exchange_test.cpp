// The endpoint exchange through the loopback fake with real HTTP: the exact request bodies, the
// one retry without tools and the answers that must not cause one, error answers, redirects and
// the body limit.
#include "chat/chat_exchange.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "fake_openai/fake_openai.h"

namespace quillet {
namespace {

using testing::FakeOpenAi;
using testing::FakeReply;
using FakeJson = nlohmann::json;

// The tool entry as compact JSON with sorted keys: exactly 720 bytes.
const std::string TOOL_JSON =
    R"({"function":{"description":"Propose creating or replacing a UTF-8 project file using its )"
    R"(complete new content and a path relative to this project. The app applies changes only )"
    R"(after its mode and permission checks. This call does not itself save a file; do not claim )"
    R"(a write succeeded before the app confirms it.","name":"write_project_file","parameters":)"
    R"({"additionalProperties":false,"properties":{"content":{"description":"Complete UTF-8 )"
    R"(content to save, including all unchanged content when replacing a file.","type":"string"},)"
    R"("path":{"description":"Project-relative destination file path, for example )"
    R"(Docs/Summary.md.","type":"string"}},"required":["path","content"],"type":"object"},)"
    R"("strict":true},"type":"function"})";

// The same two messages as turn_messages() in their compact form, with "content" before "role".
// The retry test drops the opening bracket with substr(1) to put one more message in front, so the
// text has to stay a whole array.
const std::string MESSAGES_JSON =
    R"([{"content":"You are the assistant.","role":"system"},{"content":"Write a.md","role":"user"}])";

// Members go in as role, then content, while the expected bodies have content first, so comparing
// bodies also checks that keys come out sorted. MESSAGES_JSON must change together with these
// texts.
std::vector<json::JsonValue> turn_messages() {
    auto role = [](std::string name, std::string content) {
        return json::JsonValue::object({{"role", json::JsonValue::string(std::move(name))},
                                        {"content", json::JsonValue::string(std::move(content))}});
    };
    return {role("system", "You are the assistant."), role("user", "Write a.md")};
}

std::string compact(const json::JsonValue& value) {
    json::JsonWriter writer;
    writer.value(value);
    return writer.take();
}

// A successful answer with one choice. The additional brace level around the message object is
// what makes "choices" a list of one instead of an object.
FakeReply text_reply(const std::string& content) {
    return {{"json",
             {{"choices",
               {{{"message", {{"role", "assistant"}, {"content", content}}},
                 {"finish_reason", "stop"}}}}}}};
}

// The error may be an object or a bare string; both go under "error", so the table below can try
// either form through the same helper.
FakeReply error_reply(int status, FakeJson error) {
    return {{"status", status}, {"json", {{"error", std::move(error)}}}};
}

// gtest builds a new fixture for each test, so queued replies and recorded requests do not pass
// from one test to the next. Within a single test they add up, which is why the table loop resets
// the fake for each row.
class ChatExchange : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no exchange runs against a fake that
    // is not listening.
    void SetUp() override { ASSERT_TRUE(m_fake.listening()); }

    // Runs one whole exchange and waits for its outcome, so a test can look at the fake's recorded
    // requests as soon as this returns. Without a key argument the request is sent with no key at
    // all.
    Result<ParsedReply> send(FileActions file_actions,
                             std::optional<std::string> key = std::nullopt) {
        auto client = create_ai_http_client(std::chrono::seconds(90));
        EXPECT_TRUE(client) << client.error();
        auto url = parse_url(m_fake.origin() + "/v1/chat/completions");
        EXPECT_TRUE(url);
        // The first body is built from the same messages and file_actions that send_chat_request
        // receives again below. Keep the two in step, otherwise the first request and a retry
        // would describe different turns.
        json::JsonValue body = build_chat_body("model-1", turn_messages(), file_actions);
        // Declared after client and url, so it is destroyed before them, and the coroutine running
        // on its one thread does not outlive what it was given.
        asio::thread_pool pool(1);
        auto future =
            asio::co_spawn(pool,
                           send_chat_request(*client, *url, std::move(key), std::move(body),
                                             turn_messages(), file_actions),
                           asio::use_future);
        // Blocks until the coroutine ends. An exception that escapes it is rethrown here, while an
        // ordinary failure arrives as the error of the Result.
        return future.get();
    }

    FakeOpenAi m_fake;
};

// Two turns run against one fake, whose replies are used in queue order: "One" answers the project
// turn and "Two" the global one. Whole bodies are compared as text, so key order, spacing and
// number format count too.
TEST_F(ChatExchange, SendsTheBodiesOfAProjectAndAGlobalTurn) {
    // Checks the expected text itself first, so a slip in editing TOOL_JSON shows up here and not
    // as a confusing body mismatch further down.
    ASSERT_EQ(TOOL_JSON.size(), 720u);
    EXPECT_EQ(compact(write_project_file_tool()).size(), 720u);
    m_fake.queue({text_reply("One"), text_reply("Two")});
    auto project = send(FileActions::Allowed, "sk-1");
    ASSERT_TRUE(project) << project.error();
    EXPECT_EQ(*project, (ParsedReply{"One", {}}));
    auto global = send(FileActions::Disabled);
    ASSERT_TRUE(global) << global.error();
    EXPECT_EQ(global->text, "Two");

    auto requests = m_fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    // A turn that may write files offers the tool, leaves the choice to the model and gets the
    // larger limit of 8192 tokens.
    EXPECT_EQ(requests[0].body, R"({"max_tokens":8192,"messages":)" + MESSAGES_JSON +
                                    R"(,"model":"model-1","stream":false,"tool_choice":"auto",)"
                                    R"("tools":[)" +
                                    TOOL_JSON + "]}");
    // With file actions disabled, both tool members are absent, not empty or null, and the token
    // limit is 2048.
    EXPECT_EQ(requests[1].body, R"({"max_tokens":2048,"messages":)" + MESSAGES_JSON +
                                    R"(,"model":"model-1","stream":false})");
    auto header = [](const testing::FakeRequest& request, const std::string& name) {
        for (const auto& [key, value] : request.headers)
            if (key == name)
                return value;
        return std::string("<none>");
    };
    EXPECT_EQ(header(requests[0], "Authorization"), "Bearer sk-1");
    EXPECT_EQ(header(requests[1], "Authorization"), "<none>");
    EXPECT_EQ(header(requests[0], "Content-Type"), "application/json");
}

// The 400 names the tools and calls them unknown, so a second request goes out without them. A
// system message then asks for file actions as text, and the fenced project-actions block of the
// answer becomes a write and disappears from the visible text, leaving just "Here.".
TEST_F(ChatExchange, RetriesOnceWithoutToolsWhenTheEndpointRefusesThem) {
    ASSERT_EQ(TEXT_ACTIONS_INSTRUCTION.size(), 469u);
    m_fake.queue({error_reply(400, {{"message", "Unknown parameter: 'tools'."},
                                    {"type", "invalid_request_error"},
                                    {"param", "tools"},
                                    {"code", nullptr}}),
                  text_reply("Here.\n```project-actions\n{\"version\":1,\"writes\":[{\"path\":"
                             "\"Docs/a.md\",\"content\":\"A\"}]}\n```\n")});
    auto reply = send(FileActions::Allowed);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, (ParsedReply{"Here.", {{"Docs/a.md", "A"}}}));
    auto requests = m_fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    std::string instruction;
    // Quotes the instruction as a JSON string, so the expected body stays right when the text
    // holds characters that need escaping.
    json::append_quoted(instruction, TEXT_ACTIONS_INSTRUCTION);
    // The instruction opens the array, followed by MESSAGES_JSON without its bracket. The limit
    // stays at 8192 because the turn may still write files, though both tool members are gone.
    EXPECT_EQ(requests[1].body, R"({"max_tokens":8192,"messages":[{"content":)" + instruction +
                                    R"(,"role":"system"},)" + MESSAGES_JSON.substr(1) +
                                    R"(,"model":"model-1","stream":false})");
}

// Each row states the replies on offer, the outcome and how many requests may be made. Several
// rows queue one reply more than they should use, so a wrong retry or a followed redirect would be
// answered and show up in both the text and the count.
TEST_F(ChatExchange, GivesOneSentencePerAnswer) {
    const FakeJson refusal = {{"message", "Unknown parameter: tools"}};
    const std::string key = "sk-secret-key";
    const std::string chat_path = "/v1/chat/completions";
    // The 13-character key starts after 295 characters and so crosses the cut at 300. Cutting
    // first would leave "sk-se" in the message; the expected text ends in "[reda", which holds
    // only if the key is replaced before the cut.
    std::string with_key = std::string(295, 'e') + key + std::string(100, 'e');
    struct Case {
        const char* name;
        std::vector<FakeReply> replies;
        FileActions file_actions;
        std::string expected;
        size_t requests;
    };
    // 2 x 1024 x 1024 = 2,097,152 bytes is still accepted; the next reply, one byte longer, is
    // not.
    const FakeReply exact_limit = {{"json", {{"choices", {{{"message", {{"content", "big"}}}}}}}},
                                   {"padTo", 2'097'152}};
    const FakeReply over_limit = {{"json", {{"choices", {{{"message", {{"content", "big"}}}}}}}},
                                  {"padTo", 2'097'153}};
    // A retry needs a fitting status as well as a message that names the tools and refuses them:
    // the 404 row fails on the first, the tool_choice row on the second. An error without a
    // message is shown as its raw body, and an "error" member counts as a failure even with status
    // 200.
    const Case cases[] = {
        {"404 naming unsupported tools",
         {error_reply(404, {{"message", "unsupported tools"}})},
         FileActions::Allowed,
         "AI endpoint returned an error (HTTP 404). unsupported tools",
         1},
        {"tool_choice without a refusal word",
         {error_reply(400, {{"message", "tool_choice needs a model that can use it"}})},
         FileActions::Allowed,
         "AI endpoint returned an error (HTTP 400). tool_choice needs a model that can use it",
         1},
        {"numeric code and no message",
         {error_reply(400, {{"code", 400}})},
         FileActions::Allowed,
         R"(AI endpoint returned an error (HTTP 400). {"error":{"code":400}})",
         1},
        {"refusal again on the retry",
         {error_reply(400, refusal), error_reply(422, "tools: not supported"), text_reply("3rd")},
         FileActions::Allowed,
         "AI endpoint returned an error (HTTP 422). tools: not supported",
         2},
        {"no retry without file actions",
         {error_reply(400, refusal), text_reply("2nd")},
         FileActions::Disabled,
         "AI endpoint returned an error (HTTP 400). Unknown parameter: tools",
         1},
        {"200 with HTML",
         {{{"headers", {{"Content-Type", "text/html"}}}, {"body", "<html>hi</html>"}}},
         FileActions::Allowed,
         "The endpoint returned invalid JSON. Check the base URL and API compatibility.",
         1},
        {"500 with a long text",
         {{{"status", 500}, {"body", std::string(400, 't')}}},
         FileActions::Allowed,
         "AI endpoint returned an error (HTTP 500). " + std::string(300, 't'),
         1},
        {"200 with an error member",
         {{{"json", {{"error", "busy"}}}}},
         FileActions::Allowed,
         "AI endpoint returned an error (HTTP 200). busy",
         1},
        {"302 is not followed",
         {{{"status", 302}, {"headers", {{"Location", chat_path}}}, {"body", "moved"}},
          text_reply("followed")},
         FileActions::Allowed,
         "AI endpoint returned an error (HTTP 302). moved",
         1},
        {"exactly 2 MiB", {exact_limit}, FileActions::Disabled, "<big>", 1},
        {"one byte over 2 MiB",
         {over_limit},
         FileActions::Disabled,
         "AI response exceeded the 2 MiB response limit.",
         1},
        {"key across the 300th character",
         {{{"status", 503}, {"body", with_key}}},
         FileActions::Allowed,
         "AI endpoint returned an error (HTTP 503). " + std::string(295, 'e') + "[reda",
         1},
    };
    for (const Case& c : cases) {
        // Rows can leave replies unused, and the request count below is per row, so both have to
        // start empty.
        m_fake.reset();
        m_fake.queue(c.replies);
        auto reply = send(c.file_actions, key);
        // Angle brackets mark a successful reply, so an answer text cannot pass for an error
        // sentence or the other way round.
        EXPECT_EQ(reply ? "<" + reply->text + ">" : reply.error(), c.expected) << c.name;
        EXPECT_EQ(m_fake.requests().size(), c.requests) << c.name;
    }
}

}  // namespace
}  // namespace quillet
