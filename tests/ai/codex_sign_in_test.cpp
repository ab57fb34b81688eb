#include "ai/codex_sign_in.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scripted_codex_channel.h"

namespace quillet {
namespace {

using testing::CodexFixture;
using testing::run;

struct Outcome {
    std::string result;  // "true", "false" or the sentence
    std::vector<std::string> opened;
};

Outcome sign_in(const std::string& output, std::optional<std::string> opener_error = {}) {
    CodexFixture fixture(output);
    auto opened = std::make_shared<std::vector<std::string>>();
    OpenLink open = [opened, opener_error](std::string link) -> asio::awaitable<Result<void>> {
        opened->push_back(link);
        if (opener_error)
            co_return fail(*opener_error);
        co_return Result<void>();
    };
    Result<bool> signed_in = run(codex_login_exchange(fixture.connection, open));
    const std::string request =
        R"({"id":1,"method":"account/login/start","params":{"type":"chatgpt"}})"
        "\n";
    EXPECT_EQ(fixture.channel->written.substr(0, request.size()), request);
    return {signed_in ? (*signed_in ? "true" : "false") : signed_in.error(), *opened};
}

std::string started(const std::string& members) {
    return "{\"id\":1,\"result\":{" + members + "}}\n";
}

std::string completed(const std::string& params) {
    return R"({"method":"account/login/completed","params":{)" + params + "}}\n";
}

TEST(CodexSignIn, OpensOnlyTheSignInHostOverHttps) {
    const std::string unexpected = "Codex returned an unexpected sign-in URL.";
    struct Case {
        std::string auth_url;  // a JSON value
        std::string expected;
    };
    const Case cases[] = {
        {R"("https://auth.openai.com/oauth/authorize?state=a%20b#f")", "true"},
        {R"("https://auth.openai.com:8443/x")", "true"},
        {R"("HTTPS://AUTH.OPENAI.COM/x")", "true"},
        {R"("http://auth.openai.com/x")", unexpected},
        {R"("https://auth.openai.com.example.com/x")", unexpected},
        {R"("https://user@example.com/x")", unexpected},
        {R"("wss://auth.openai.com/x")", unexpected},
        {R"("auth.openai.com/x")", "Codex returned an invalid sign-in URL."},
        {R"("https://auth.openai.com:99999/")", "Codex returned an invalid sign-in URL."},
        {"7", "Codex did not provide a sign-in URL."},
    };
    for (const Case& c : cases) {
        Outcome outcome = sign_in(started(R"("loginId":"L","authUrl":)" + c.auth_url) +
                                  completed(R"("loginId":"L","success":true)"));
        EXPECT_EQ(outcome.result, c.expected) << c.auth_url;
        if (c.expected == "true") {
            // Opened exactly as received, not in its normal form.
            ASSERT_EQ(outcome.opened.size(), 1u);
            EXPECT_EQ("\"" + outcome.opened[0] + "\"", c.auth_url);
        } else {
            EXPECT_TRUE(outcome.opened.empty()) << c.auth_url;
        }
    }
}

TEST(CodexSignIn, WaitsForTheCompletionOfItsOwnLogin) {
    const std::string url = R"("authUrl":"https://auth.openai.com/a")";
    const std::string closed =
        "Codex CLI closed its connection. Update Codex and check AI connection settings.";
    struct Case {
        std::string output;
        std::string expected;
    };
    const Case cases[] = {
        {started(R"("loginId":"L",)" + url) + completed(R"("loginId":"l","success":true)") +
             R"({"method":"account/login/completed","id":null,"params":{"loginId":"L","success":true}})"
             "\n",
         "true"},
        {started(R"("loginId":"",)" + url) + completed(R"("loginId":"","success":true)"), "true"},
        {started(R"("loginId":"L",)" + url) + completed(R"("loginId":"L","success":false)"),
         "false"},
        {started(R"("loginId":"L",)" + url) + completed(R"("loginId":"L","success":"true")"),
         "false"},
        {started(R"("loginId":"L",)" + url) + completed(R"("loginId":"L")"), "false"},
        {started(R"("loginId":"L",)" + url) + completed(R"("loginId":"M","success":true)"), closed},
        {started(url), "Codex could not start browser sign-in."},
        {started(R"("loginId":1,)" + url), "Codex could not start browser sign-in."},
        {started(R"("loginId":"L")"), "Codex did not provide a sign-in URL."},
        {"{\"id\":1,\"error\":{}}\n",
         "Codex could not complete account/login/start. Check your CLI version, sign-in and "
         "selected model."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sign_in(c.output).result, c.expected) << c.output;
}

TEST(CodexSignIn, GivesTheOpenersSentence) {
    Outcome outcome =
        sign_in(started(R"("loginId":"L","authUrl":"https://auth.openai.com/a")"),
                "Only HTTP and HTTPS web links without embedded credentials can be opened.");
    EXPECT_EQ(outcome.result,
              "Only HTTP and HTTPS web links without embedded credentials can be opened.");
}

}  // namespace
}  // namespace quillet
