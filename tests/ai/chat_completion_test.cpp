/*
 * Runs chat completions against a fake server on the loopback address and checks the exact
 * request, the sentence for each kind of reply and the diagnostics kept on failure. A test queues
 * a reply and calls complete, which runs the coroutine to its end and returns the outcome. Passing
 * limits turns on the strict mode, in which a cut reply is a failure and failures carry a response
 * record; without limits neither holds. The last two tests check the address rules and the
 * redaction of keys on their own, without a server.
 */
#include "ai/chat_completion.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <string>

#include "ai/ai_http.h"
#include "ai/endpoint_url.h"
#include "fake_openai/fake_openai.h"

namespace quillet {
namespace {

using testing::FakeOpenAi;
using testing::FakeReply;

// The key is taken by value so that it lives in the coroutine's frame. A reference could outlive
// its string, since the body may run only after the caller has moved on.
asio::awaitable<Result<std::optional<std::string>>> key_of(std::optional<std::string> key) {
    co_return key;
}

// The lambda is not a coroutine itself. It hands a copy of its captured key to key_of, so the
// awaitable does not depend on the lambda staying alive.
CompletionServices services_with(std::optional<std::string> key) {
    return {[key](EndpointProvider) { return key_of(key); }, std::string(http::SYSTEM_CA_FILE)};
}

// The address ends in a slash on purpose; the path seen by the server must still have a single one
// before "chat".
Settings endpoint(const FakeOpenAi& fake, std::string model = "fake-model") {
    Settings settings;
    settings.ai_provider = EndpointProvider::Local;
    settings.ai_base_url = fake.origin() + "/v1/";
    settings.ai_model = std::move(model);
    return settings;
}

json::JsonValue message(std::string role, std::string content) {
    return json::JsonValue::object({{"role", json::JsonValue::string(std::move(role))},
                                    {"content", json::JsonValue::string(std::move(content))}});
}

// Gives the coroutine a thread of its own and blocks until it is done, so tests read as plain
// calls. An exception from the coroutine comes out of get.
CompletionOutcome complete(Settings settings, std::optional<CompletionLimits> limits,
                           std::optional<std::string> key = std::nullopt) {
    asio::thread_pool pool(1);
    auto future =
        asio::co_spawn(pool,
                       request_chat_completion(std::move(settings), {message("user", "hi")}, limits,
                                               services_with(std::move(key))),
                       asio::use_future);
    return future.get();
}

// Wraps one message as the only element of the choices array.
FakeReply choice_reply(nlohmann::json message, nlohmann::json finish = "stop") {
    return {{"json", {{"choices", {{{"message", message}, {"finish_reason", finish}}}}}}};
}

TEST(ChatCompletion, SendsTheExactRequest) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    // A model with spaces is sent as stored, never trimmed.
    auto outcome = complete(endpoint(fake, " m "), std::nullopt, "sk-\"secret");
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(*outcome, "fake reply");
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    // The body is compared as text, so the order of its members counts too. Without limits,
    // max_tokens is 2048.
    EXPECT_EQ(requests[0].body,
              R"({"max_tokens":2048,"messages":[{"content":"hi","role":"user"}],"model":" m ",)"
              R"("stream":false})");
    http::Headers expected = {{"Host", "127.0.0.1:" + std::to_string(fake.port())},
                              {"Accept", "*/*"},
                              {"Content-Type", "application/json"},
                              {"Authorization", "Bearer sk-\"secret"},
                              {"Content-Length", std::to_string(requests[0].body.size())}};
    // The whole set is compared, so an additional header fails the test as well. The quote in the
    // key is sent raw here, as a header has no JSON escaping.
    EXPECT_EQ(requests[0].headers, expected);
}

TEST(ChatCompletion, GivesTheSentenceOfEveryReply) {
    using nlohmann::json;
    // The quote makes the key look different inside a JSON body, where it is written with a
    // backslash. The 401 case needs it redacted all the same.
    const std::string key = "sk-\"q";
    struct Case {
        const char* name;
        FakeReply reply;
        // True passes limits to the call. The same cut reply then fails instead of giving its
        // partial text.
        bool strict;
        std::string expected;  // the reply text, or the failure's sentence
        bool succeeds = false;
    };
    const std::string long_detail(1000, 'd');
    // A finish reason of "length" means the output was cut, and the sentence depends on what had
    // arrived by then: text, reasoning or nothing. An error member makes even a 200 reply a
    // failure, unless it is null. A detail is shortened to 300 characters, and a redirect is
    // reported rather than followed. The last case is padded to one byte over the limit.
    const Case cases[] = {
        {"untrimmed content", choice_reply({{"content", "  word  "}}), false, "  word  ", true},
        {"blank content", choice_reply({{"content", "   "}}), false,
         "The provider returned no final text in the chat completion."},
        {"cut with text, lenient", choice_reply({{"content", "part"}}, "length"), false, "part",
         true},
        {"cut with text, strict", choice_reply({{"content", "part"}}, "length"), true,
         "The provider reached its output limit before finishing the draft."},
        {"reasoning", choice_reply({{"content", ""}, {"reasoning_content", "hm"}}), false,
         "The provider returned reasoning without a final answer."},
        {"cut reasoning", choice_reply({{"reasoning", "hm"}}, "length"), false,
         "The provider reached its output limit while returning reasoning, before the final "
         "answer."},
        {"cut nothing", choice_reply({{"content", nullptr}}, "length"), false,
         "The provider reached its output limit before returning final text."},
        {"tool call", choice_reply({{"tool_calls", json::array({{{"id", "1"}}})}}), false,
         "The provider returned a tool call without a final answer."},
        {"empty tool calls", choice_reply({{"tool_calls", json::array()}}), false,
         "The provider returned no final text in the chat completion."},
        {"error member",
         {{"json", {{"error", {{"message", "quota"}}}}}},
         false,
         "AI endpoint returned an error (HTTP 200 OK). quota"},
        {"null error member",
         {{"json", {{"error", nullptr}, {"choices", json::array()}}}},
         false,
         "The provider returned no final text in the chat completion."},
        {"string error member",
         {{"json", {{"error", "x"}}}},
         false,
         "AI endpoint returned an error (HTTP 200 OK). "},
        {"401 with key in detail",
         {{"status", 401}, {"json", {{"error", {{"message", "bad key sk-\"q here"}}}}}},
         false,
         "AI endpoint returned an error (HTTP 401 Unauthorized). bad key [redacted] here"},
        {"500 html",
         {{"status", 500}, {"body", "<html>"}},
         false,
         "AI endpoint returned an error (HTTP 500 Internal Server Error). "},
        {"418 unregistered",
         {{"status", 418}, {"json", {{"error", {{"message", "tea"}}}}}},
         false,
         "AI endpoint returned an error (HTTP 418 <unknown status code>). tea"},
        {"long detail",
         {{"status", 400}, {"json", {{"error", {{"message", long_detail}}}}}},
         false,
         "AI endpoint returned an error (HTTP 400 Bad Request). " + long_detail.substr(0, 300)},
        {"invalid json",
         {{"body", "not json"}},
         false,
         "The endpoint returned invalid JSON. Check the base URL and API compatibility."},
        {"empty body",
         {{"body", ""}},
         false,
         "The endpoint returned invalid JSON. Check the base URL and API compatibility."},
        {"redirect",
         {{"status", 301}, {"headers", {{"Location", "http://127.0.0.1:1/"}}}},
         false,
         "AI endpoint returned an error (HTTP 301 Moved Permanently). "},
        {"over the limit",
         {{"json", {{"a", 1}}}, {"padTo", AI_RESPONSE_LIMIT_BYTES + 1}},
         false,
         "AI response exceeded the 2 MiB response limit."},
    };
    // One server serves all cases. Each queues one reply and makes one request, so no reply is
    // left over for the next case.
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        fake.queue({test_case.reply});
        std::optional<CompletionLimits> limits;
        if (test_case.strict)
            limits = CompletionLimits{8192, std::chrono::minutes(3)};
        auto outcome = complete(endpoint(fake), limits, key);
        if (test_case.succeeds) {
            ASSERT_TRUE(outcome) << outcome.error().message;
            EXPECT_EQ(*outcome, test_case.expected);
        } else {
            ASSERT_FALSE(outcome) << *outcome;
            EXPECT_EQ(outcome.error().message, test_case.expected);
            // The response record is there for strict calls and absent for the others, whatever
            // the failure was.
            EXPECT_EQ(outcome.error().response.has_value(), test_case.strict);
        }
    }
}

TEST(ChatCompletion, DiagnosesInStrictModeWithTheKeyRedactedBeforeTheCut) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    const std::string key = "sk-key";
    // 16,383 ASCII bytes then "é" straddling byte 16,384: the excerpt leaves it out whole.
    std::string body = "sk-key" + std::string(16'377, 'a') + "\xC3\xA9" + "tail";
    // The body is not JSON, so there is no finish reason or token count to report, though the
    // status is 200.
    fake.queue({{{"body", body}}});
    auto outcome = complete(endpoint(fake), CompletionLimits{8192, std::chrono::minutes(3)}, key);
    ASSERT_FALSE(outcome);
    ASSERT_TRUE(outcome.error().response);
    const CompletionDiagnostics& diagnostics = *outcome.error().response;
    EXPECT_EQ(diagnostics.status, 200);
    EXPECT_FALSE(diagnostics.finish_reason);
    EXPECT_FALSE(diagnostics.completion_tokens);
    EXPECT_EQ(diagnostics.token_limit, 8192u);
    // Redaction comes first and makes the text longer: the key has 6 bytes and the marker 10, so
    // 16,387 bytes now stand before the "é". The cut at 16,384 then keeps the marker and 16,374
    // letters. Cutting first would risk leaving part of a key that the redaction no longer
    // recognises.
    std::string redacted = "[redacted]" + std::string(16'377, 'a');
    EXPECT_EQ(diagnostics.body_excerpt, redacted.substr(0, 16'384));
    EXPECT_TRUE(diagnostics.truncated);

    nlohmann::json reply = {
        {"choices",
         {{{"message", {{"content", ""}}}, {"finish_reason", std::string(100, 'f') + "sk-key"}}}},
        {"usage", {{"completion_tokens", 17}}}};
    fake.queue({{{"json", reply}}});
    auto cut = complete(endpoint(fake), CompletionLimits{50, std::chrono::minutes(1)}, key);
    ASSERT_FALSE(cut);
    ASSERT_TRUE(cut.error().response);
    // The finish reason is text from the provider too, so it is limited to 80 characters; the 100
    // letters before the key fill that alone.
    EXPECT_EQ(cut.error().response->finish_reason, std::string(80, 'f'));
    EXPECT_EQ(cut.error().response->completion_tokens, 17u);
    // This is the limit the call was given, while the 17 above is what the provider reported.
    EXPECT_EQ(cut.error().response->token_limit, 50u);
    // The flag speaks of the body excerpt. The short body fits, so it stays false although the
    // finish reason was shortened.
    EXPECT_FALSE(cut.error().response->truncated);
}

TEST(ChatCompletion, FailsBeforeSendingWithoutAUsableEndpoint) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    // A model of nothing but spaces counts as missing, although spaces around a name are sent as
    // they are.
    Settings blank = endpoint(fake, "  ");
    EXPECT_EQ(complete(blank, std::nullopt).error().message,
              "Configure an AI endpoint and model in Settings first.");
    Settings remote_http = endpoint(fake);
    remote_http.ai_base_url = "http://192.168.1.5:1234/v1";
    EXPECT_EQ(complete(remote_http, std::nullopt).error().message,
              "Use HTTPS for a remote AI endpoint, or HTTP for localhost.");
    // The blank model was paired with an address that works, so an empty list shows that the check
    // comes before any sending.
    EXPECT_TRUE(fake.requests().empty());
}

TEST(EndpointUrl, ChecksAndJoinsBaseUrls) {
    struct Case {
        const char* base;
        const char* expected;  // the joined URL or the sentence
    };
    constexpr const char* INVALID = "Enter a valid AI base URL, such as http://localhost:1234/v1.";
    constexpr const char* EXTRAS =
        "The AI base URL must not contain credentials, query parameters or a fragment.";
    constexpr const char* INSECURE = "Use HTTPS for a remote AI endpoint, or HTTP for localhost.";
    const Case cases[] = {
        {" http://127.0.0.1:1234/v1/ ", "http://127.0.0.1:1234/v1/models"},
        {"http://LOCALHOST:1234/v1", "http://localhost:1234/v1/models"},
        {"http://[::1]:8080/v1", "http://[::1]:8080/v1/models"},
        {"http://localhost:11434", "http://localhost:11434/models"},
        {"https://192.168.1.5:1234/v1", "https://192.168.1.5:1234/v1/models"},
        {"https://192.168.1.5/api//", "https://192.168.1.5/api/models"},
        {"http://192.168.1.5:1234/v1", INSECURE},
        {"http://0.0.0.0:1234", INSECURE},
        {"http://127.0.0.2/", INSECURE},
        {"localhost:1234/v1", INSECURE},
        {"ftp://localhost/", INSECURE},
        {"https://user@example.com/v1", EXTRAS},
        {"https://:pw@example.com/v1", EXTRAS},
        {"https://example.com/v1?", EXTRAS},
        {"https://example.com/v1#", EXTRAS},
        {"http://user@192.168.1.5/", EXTRAS},
        {"", INVALID},
        {"not a url", INVALID},
    };
    for (const auto& test_case : cases) {
        auto joined = join_ai_endpoint_url(test_case.base, "models");
        // The joined address is compared in its parsed form, which is why LOCALHOST comes back in
        // lower case.
        std::string got = joined ? joined->href() : joined.error();
        EXPECT_EQ(got, test_case.expected) << test_case.base;
    }
}

TEST(RedactSecret, RemovesTheEscapedFormThenTheRawForm) {
    // The key is a"b\c, and inside a JSON string it reads a\"b\\c. Both forms occur in the text
    // below, and a search for the raw form alone would miss the first.
    std::optional<std::string> key = "a\"b\\c";
    EXPECT_EQ(redact_secret(R"({"k":"a\"b\\c"} and a"b\c)", key),
              R"({"k":"[redacted]"} and [redacted])");
    // Matches do not overlap: four letters hold the two-letter key twice, which gives two markers.
    EXPECT_EQ(redact_secret("aaaa", std::optional<std::string>("aa")), "[redacted][redacted]");
    EXPECT_EQ(redact_secret("unchanged", std::nullopt), "unchanged");
    EXPECT_EQ(redact_secret("unchanged", std::optional<std::string>("")), "unchanged");
}

}  // namespace
}  // namespace quillet
