#include "ai/codex_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "support/scripted_codex_channel.h"

namespace quillet {
namespace {

using testing::CodexFixture;
using testing::run;

using json::JsonValue;

std::string compact(const JsonValue& value) {
    json::JsonWriter writer;
    writer.value(value);
    return writer.take();
}

std::string string_line_of_size(size_t bytes) {
    return "\"" + std::string(bytes - 3, 'a') + "\"\n";
}

const std::string CLOSED =
    "Codex CLI closed its connection. Update Codex and check AI connection settings.";
const std::string UNREADABLE = "Codex CLI returned an unreadable message.";
const std::string TOO_LONG = "Codex output exceeded the 2 MiB response limit.";

TEST(CodexClient, WritesTheExactHandshakeAndCountsIds) {
    CodexFixture fixture(
        "{\"id\":1,\"result\":{\"anything\":true}}\n"
        "{\"id\":2,\"result\":{\"account\":{\"type\":\"chatgpt\"}}}\n");
    Result<void> handshake = run(codex_handshake(fixture.connection));
    ASSERT_TRUE(handshake) << handshake.error();
    Result<bool> chatgpt = run(codex_account_type(fixture.connection));
    ASSERT_TRUE(chatgpt) << chatgpt.error();
    EXPECT_TRUE(*chatgpt);
    EXPECT_EQ(
        fixture.channel->written,
        "{\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"quillet\","
        "\"title\":\"Quillet\",\"version\":\"1.2.2\"}}}\n"
        "{\"method\":\"initialized\"}\n"
        "{\"id\":2,\"method\":\"account/read\",\"params\":{\"refreshToken\":false}}\n");
}

TEST(CodexClient, RefusesServerRequestsAndMatchesOnlyItsNumericId) {
    CodexFixture fixture(
        "{\"method\":\"item/tool/call\",\"id\":\"r-1\",\"params\":{}}\n"
        "{\"method\":\"exec\",\"id\":{\"k\":[1]}}\n"
        "{\"method\":\"progress\"}\n"
        "{\"id\":1.0,\"result\":\"float\"}\n"
        "{\"id\":\"1\",\"result\":\"string\"}\n"
        "{\"id\":7,\"result\":\"other\"}\n"
        "{\"id\":1,\"result\":null}\n");
    std::string method = "x/y";
    Result<JsonValue> result =
        run(codex_request(fixture.connection, method,
                          JsonValue::object({{"b", JsonValue::null()}, {"a", JsonValue::null()}})));
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());
    const std::string refusal_tail =
        "\"error\":{\"code\":-32601,\"message\":\"Interactive tool requests are disabled\"}";
    EXPECT_EQ(fixture.channel->written,
              "{\"id\":1,\"method\":\"x/y\",\"params\":{\"a\":null,\"b\":null}}\n{" + refusal_tail +
                  ",\"id\":\"r-1\"}\n{" + refusal_tail + ",\"id\":{\"k\":[1]}}\n");
}

TEST(CodexClient, NextMessageReturnsNotificationsAndResponses) {
    CodexFixture fixture(
        "{\"method\":\"a\",\"id\":null}\n"
        "{\"method\":\"s\",\"id\":3}\n"
        " {\"id\":5,\"error\":{}}\r\n"
        "[1]");
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        Result<JsonValue> message = run(codex_next_message(fixture.connection));
        ASSERT_TRUE(message) << message.error();
        seen.push_back(compact(*message));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"{\"method\":\"a\",\"id\":null}",
                                              "{\"id\":5,\"error\":{}}", "[1]"}));
    Result<JsonValue> end = run(codex_next_message(fixture.connection));
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), CLOSED);
}

TEST(CodexClient, ReadFailuresGiveTheirSentences) {
    struct Case {
        std::string output;
        std::optional<std::string> read_error;
        std::string expected;  // empty: a message is read
    };
    const Case cases[] = {
        {"", std::nullopt, CLOSED},
        {"\n", std::nullopt, UNREADABLE},
        {"   \r\n", std::nullopt, UNREADABLE},
        {"{} {}\n", std::nullopt, UNREADABLE},
        {"{\"a\":\n", std::nullopt, UNREADABLE},
        {string_line_of_size(CODEX_LINE_LIMIT), std::nullopt, ""},
        {string_line_of_size(CODEX_LINE_LIMIT + 1), std::nullopt, TOO_LONG},
        {std::string(CODEX_LINE_LIMIT + 5, ' '), std::nullopt, TOO_LONG},
        {"", "Broken pipe (os error 32)",
         "Could not run the provider CLI: Broken pipe (os error 32)"},
    };
    for (const Case& c : cases) {
        CodexFixture fixture(c.output, c.read_error);
        Result<JsonValue> message = run(codex_next_message(fixture.connection));
        if (c.expected.empty())
            EXPECT_TRUE(message) << message.error();
        else
            EXPECT_EQ(message ? std::string("(read)") : message.error(), c.expected)
                << c.output.substr(0, 20);
    }
}

TEST(CodexClient, WriteFailuresEndTheRequest) {
    CodexFixture writes_fail("{\"method\":\"s\",\"id\":3}\n", std::nullopt,
                             "Bad file descriptor (os error 9)");
    Result<JsonValue> sent = run(codex_request(writes_fail.connection, "m", JsonValue::object()));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "Could not run the provider CLI: Bad file descriptor (os error 9)");
    Result<JsonValue> refused = run(codex_next_message(writes_fail.connection));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Could not run the provider CLI: Bad file descriptor (os error 9)");
}

TEST(CodexClient, ErrorResponsesAndAccountTypes) {
    struct Case {
        std::string response;  // the "result" or "error" member of the response to id 1
        std::string expected;  // "true", "false" or the sentence
    };
    const Case cases[] = {
        {"\"result\":{\"account\":{\"type\":\"chatgpt\"}}", "true"},
        {"\"result\":{\"account\":{\"type\":\"ChatGPT\"}}", "false"},
        {"\"result\":{\"account\":{\"type\":\"apiKey\"}}", "false"},
        {"\"result\":{\"account\":null}", "false"},
        {"\"result\":{\"account\":{\"type\":[\"chatgpt\"]}}", "false"},
        {"\"result\":\"chatgpt\"", "false"},
        {"\"error\":{\"code\":1,\"message\":\"no\"}",
         "Codex could not complete account/read. Check your CLI version, sign-in and selected "
         "model."},
    };
    for (const Case& c : cases) {
        CodexFixture fixture("{\"id\":1," + c.response + "}\n");
        Result<bool> chatgpt = run(codex_account_type(fixture.connection));
        std::string outcome = chatgpt ? (*chatgpt ? "true" : "false") : chatgpt.error();
        EXPECT_EQ(outcome, c.expected) << c.response;
    }
}

}  // namespace
}  // namespace quillet
