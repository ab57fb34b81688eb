// The Cursor CLI's outputs: status through the scripted agent, the model list and its lines, the
// result of a conversation run, and the advice sentence with its cleaned detail.
#include "ai/cursor_cli.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "support/fake_agent.h"

namespace quillet {
namespace {

using testing::FakeAgentBin;

const std::string SIGN_IN =
    "Cursor sign-in was rejected. Open Settings → AI connection → Cursor → Sign in again, then "
    "Test connection.";
const std::string OTHERWISE =
    "Cursor CLI rejected the request. Open Settings → AI connection → Cursor → Test connection to "
    "check Auto without sharing project content.";
const std::string SANDBOX =
    "Cursor CLI cannot use its OS sandbox on this platform. Update Quillet; Windows requests must "
    "use Cursor's allowlist mode.";
const std::string HEADLESS =
    "Cursor CLI headless requests are disabled by your team. Ask your Cursor administrator to "
    "enable CLI headless mode in Team Settings → Security & automation.";
const std::string USAGE =
    "Cursor's usage allowance was reached. Check your Cursor account Usage and try Auto or an "
    "available model.";
const std::string MODEL =
    "The selected Cursor model is unavailable for this account. Choose Cursor in step 1 and Auto "
    "(recommended) in step 2, then retry.";

TEST(CursorStatus, ReadsBothMembersWhateverTheExitCode) {
    FakeAgentBin agents;
    std::string program = agents.link("cursor-agent");
    std::string home = (agents.root() / "cursor").string();
    CliTarget target{CliLocation{program, std::nullopt}, home, std::nullopt, Provider::Cursor};
    struct Case {
        std::string stdout_text;
        int exit;
        std::optional<bool> signed_in;  // none: the unreadable-status error
    } cases[] = {
        {R"({"isAuthenticated":true,"hasRefreshToken":true})", 0, true},
        {R"({"isAuthenticated":true,"hasRefreshToken":false})", 0, false},
        {R"({"isAuthenticated":"true","hasRefreshToken":true})", 0, false},
        {R"({"hasRefreshToken":true})", 0, false},
        {R"({"isAuthenticated":true,"hasRefreshToken":true})", 1, true},
        {"Not signed in", 1, std::nullopt},
        {"", 0, std::nullopt},
    };
    asio::thread_pool pool(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stdout_text);
        agents.scenario(
            {{"cursor-agent", {{"status", {{"stdout", c.stdout_text}, {"exit", c.exit}}}}}});
        Result<bool> status =
            asio::co_spawn(pool, cursor_status(target, agents.root().string()), asio::use_future)
                .get();
        if (!c.signed_in) {
            ASSERT_FALSE(status.has_value());
            EXPECT_EQ(status.error(),
                      "Could not read Cursor CLI status. Update the Cursor CLI and refresh.");
            continue;
        }
        ASSERT_TRUE(status.has_value()) << status.error();
        EXPECT_EQ(*status, *c.signed_in);
    }
    auto start = agents.events("start").at(0);
    EXPECT_EQ(start["argv"], nlohmann::json({program, "status", "--format", "json"}));
    EXPECT_EQ(start["cwd"], agents.root().string());
    EXPECT_EQ(start["env"]["HOME"], home + "/user");
    EXPECT_EQ(start["env"]["NO_COLOR"], "1");
}

TEST(CursorModelList, TheListBetweenItsHeadingAndTheTip) {
    std::string output =
        "Loading…\r\n  Available models \n\nauto - Auto\ngpt-5 - GPT-5\nauto - Auto again\n"
        "bad id - Label\nTip: use --model\nlate - Late\n";
    EXPECT_EQ(parse_cursor_model_list(output),
              (std::vector<ModelOption>{{"auto", "Auto"}, {"gpt-5", "GPT-5"}}));
    EXPECT_TRUE(parse_cursor_model_list("auto - Auto\n").empty());
    EXPECT_EQ(parse_cursor_model_list("Available models\r\nsonnet - Sonnet 4\r\n"),
              (std::vector<ModelOption>{{"sonnet", "Sonnet 4"}}));
}

TEST(CursorModelList, OneLine) {
    struct Case {
        std::string line;
        std::optional<ModelOption> model;
    } cases[] = {
        {"composer-1", ModelOption{"composer-1", "composer-1"}},
        {"a - b - c", ModelOption{"a", "b - c"}},
        {std::string(200, 'm'), ModelOption{std::string(200, 'm'), std::string(200, 'm')}},
        {std::string(201, 'm'), std::nullopt},
        {" - Nameless", std::nullopt},
        {"tab\tid - T", std::nullopt},
        {"nb\u00a0sp - N", std::nullopt},
        {"bell\x07 - B", std::nullopt},
        {"seen - Again", std::nullopt},
    };
    std::set<std::string> seen{"seen"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_cursor_model_line(c.line, seen), c.model);
    }
}

TEST(CursorResult, ConversationOutcomes) {
    const std::string auth_text = "Authentication required. Please log in with cursor-agent login.";
    struct Case {
        CliRunOutput run;
        std::optional<std::string> answer;
        std::string error;
    } cases[] = {
        {{R"({"result":"  a word  "})", "", true}, "  a word  ", ""},
        {{R"({"result":"   "})", "", true}, std::nullopt, "Cursor returned no final text."},
        {{R"({"result":7})", "", true}, std::nullopt, "Cursor returned no final text."},
        {{"plain text", "", true}, std::nullopt, "Cursor CLI returned an unreadable response."},
        {{R"({"is_error":true,"result":")" + auth_text + R"("})", "", true},
         std::nullopt,
         SIGN_IN + "\nCursor CLI detail: " + auth_text},
        {{"", "", false}, std::nullopt, OTHERWISE},
        {{"not json", "  quota exceeded  \n", false},
         std::nullopt,
         USAGE + "\nCursor CLI detail: quota exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run.stdout_bytes);
        Result<std::string> result = read_cursor_result(c.run);
        if (c.answer) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(*result, *c.answer);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(CursorResult, DetailChoiceCleaningAndAdvice) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    struct Case {
        std::string stdout_text;
        std::string stderr_text;
        std::string expected;
    } cases[] = {
        // Which text is the detail.
        {R"({"error":{"message":"first"},"message":"second","is_error":true,"result":"r"})", "",
         OTHERWISE + "\nCursor CLI detail: first"},
        {R"({"error":"third","is_error":true,"result":"r"})", "",
         OTHERWISE + "\nCursor CLI detail: third"},
        {R"({"is_error":false,"result":"unused"})", " from stderr ",
         OTHERWISE + "\nCursor CLI detail: from stderr"},
        // Secrets and escape sequences.
        {"", "Authorization: Bearer abc.DEF_123 failed",
         OTHERWISE + "\nCursor CLI detail: Authorization: Bearer [redacted] failed"},
        {"", "BEARER\u00a0tok", OTHERWISE + "\nCursor CLI detail: BEARER\u00a0[redacted]"},
        {"", "api_key=sk-1 refresh_token: \"rt/2\" Access-Token='x'",
         OTHERWISE + "\nCursor CLI detail: api_key=[redacted] refresh_token: \"[redacted]\" "
                     "Access-Token='[redacted]'"},
        {"", "token " + jwt + " end", OTHERWISE + "\nCursor CLI detail: token [redacted] end"},
        {"", "\x1b[31mred\x1b[0m\ttext\nnext", OTHERWISE + "\nCursor CLI detail: redtext\nnext"},
        // Advice precedence: earlier rules win.
        {"", "Sandbox not supported; unauthorized",
         SANDBOX + "\nCursor CLI detail: Sandbox not supported; unauthorized"},
        {"", "Headless mode is DISABLED",
         HEADLESS + "\nCursor CLI detail: Headless mode is DISABLED"},
        {"", "Rate limit hit", USAGE + "\nCursor CLI detail: Rate limit hit"},
        {"", "Model gpt-9 not found", MODEL + "\nCursor CLI detail: Model gpt-9 not found"},
        {"", "sandbox only", OTHERWISE + "\nCursor CLI detail: sandbox only"},
        {"", "\x1b[0m", OTHERWISE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stdout_text + " | " + c.stderr_text);
        EXPECT_EQ(interpret_cursor_result(c.stdout_text, c.stderr_text), c.expected);
    }
}

TEST(CursorResult, PrintableTextKeepsAtMostEighteenHundredCharacters) {
    std::string long_text;
    for (int i = 0; i < 2500; ++i)
        long_text += "é\t";
    std::string kept = keep_printable_text(long_text);
    EXPECT_EQ(kept, [] {
        std::string e;
        for (int i = 0; i < 1800; ++i)
            e += "é";
        return e;
    }());
    EXPECT_EQ(keep_printable_text("a\u0085b\u009fc\x7f\nd\re"), "abc\nde");
    std::string detail(5000, 'x');
    std::string sentence = interpret_cursor_result("", detail);
    EXPECT_EQ(sentence, OTHERWISE + "\nCursor CLI detail: " + std::string(1800, 'x'));
}

}  // namespace
}  // namespace quillet
