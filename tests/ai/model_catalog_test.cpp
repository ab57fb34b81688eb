#include "ai/model_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_codec.h"
#include "fake_openai/fake_openai.h"
#include "support/scripted_codex_channel.h"

namespace quillet {
namespace {

using json::JsonValue;
using testing::CodexFixture;
using testing::FakeOpenAi;
using testing::run;

JsonValue parse(std::string_view text) {
    Result<JsonValue> value = json::parse_json(text);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : JsonValue();
}

std::string catalog_json(const ProviderCatalog& catalog) {
    return json::write_json(catalog);
}

TEST(ModelCatalog, EndpointEntriesKeepTheFirstOfEachValidId) {
    const std::string longest(200, 'm');
    const std::string too_long(201, 'm');
    JsonValue data = parse(R"([{"id":"a","owned_by":"x"},{"id":"a"},{"id":5},{},{"id":""},)"
                           R"({"id":")" +
                           too_long + R"("},{"id":")" + longest +
                           R"("},{"id":"t\tab"},{"id":"\u0085c1"},{"id":"\u007f"},)"
                           R"({"id":"A b"},"a",{"id":"é"}])");
    std::set<std::string> taken;
    std::vector<std::string> ids;
    for (const JsonValue& element : data.items()) {
        if (auto option = model_option_from_entry(taken, element)) {
            EXPECT_EQ(option->label, option->id);
            ids.push_back(option->id);
        }
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a", longest, "A b", "é"}));
}

TEST(ModelCatalog, CodexElementsPickModelThenIdAndTheirLabel) {
    struct Case {
        std::string element;
        std::string expected;  // "id|label", or empty for no option
    };
    const Case cases[] = {
        {R"({"model":"gpt-x","id":"other","displayName":"GPT X"})", "gpt-x|GPT X"},
        {R"({"model":"gpt-x","displayName":""})", "gpt-x|"},
        {R"({"id":"only-id"})", "only-id|only-id"},
        {R"({"model":7,"id":"fallback","displayName":null})", "fallback|fallback"},
        {R"({"model":"","id":"valid"})", ""},
        {R"({"model":"a\nb","id":"valid"})", ""},
        {R"({"displayName":"no id"})", ""},
        {R"(["model"])", ""},
    };
    for (const Case& c : cases) {
        auto option = codex_model_option(parse(c.element));
        EXPECT_EQ(option ? option->id + "|" + option->label : "", c.expected) << c.element;
    }
}

asio::awaitable<Result<std::optional<std::string>>> key_of(Result<std::optional<std::string>> key) {
    co_return key;
}

CompletionServices services_with(Result<std::optional<std::string>> key) {
    return {[key](EndpointProvider) { return key_of(key); }, std::string(http::SYSTEM_CA_FILE)};
}

Settings settings_with(std::vector<AiEndpointSettings> entries) {
    Settings settings;
    settings.ai_providers = std::move(entries);
    return settings;
}

ProviderCatalog endpoint_catalog(Settings settings,
                                 Result<std::optional<std::string>> key = std::nullopt,
                                 EndpointProvider provider = EndpointProvider::Custom) {
    return run(endpoint_model_catalog(std::move(settings), provider, services_with(std::move(key)),
                                      std::chrono::seconds(10)));
}

TEST(ModelCatalog, EndpointReadinessRowByRow) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    const std::string base = fake.origin() + "/v1";
    auto entry = [](std::string url, bool enabled = true) {
        return AiEndpointSettings{EndpointProvider::Custom, enabled, std::move(url), "", false};
    };
    const std::string setup = R"({"connection":"setup","models":[],"detail":null})";
    auto ready_detail = [](std::string detail) {
        return R"({"connection":"ready","models":[],"detail":")" + detail + "\"}";
    };
    struct Case {
        std::vector<AiEndpointSettings> entries;
        nlohmann::json reply;  // queued at the fake when not null
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, nullptr, setup},
        {{AiEndpointSettings{EndpointProvider::Local, true, base, "", false}}, nullptr, setup},
        {{entry(base, false)}, nullptr, setup},
        {{entry(" \t ")}, nullptr, setup},
        // Only the first entry of the provider counts.
        {{entry("", true), entry(base)}, nullptr, setup},
        {{entry(base)},
         {{"json", {{"data", {{{"id", "b"}}, {{"id", "a"}}, {{"id", "b"}}, {{"id", 3}}}}}}},
         R"({"connection":"ready","models":[{"id":"b","label":"b"},{"id":"a","label":"a"}],)"
         R"("detail":null})"},
        {{entry(base)},
         {{"json", {{"data", nlohmann::json::array()}}}},
         R"({"connection":"ready","models":[],"detail":null})"},
        {{entry(base)},
         {{"json", {{"object", "list"}}}},
         ready_detail("The endpoint does not expose an OpenAI-compatible model list.")},
        {{entry(base)},
         {{"json", {{"data", "x"}}}},
         ready_detail("The endpoint does not expose an OpenAI-compatible model list.")},
        {{entry(base)},
         {{"body", "<html>hi</html>"}},
         ready_detail("The endpoint returned an unreadable model list.")},
        {{entry(base)},
         {{"status", 401}, {"json", {{"data", nlohmann::json::array()}}}},
         ready_detail("Could not list endpoint models (HTTP 401 Unauthorized). Check the URL and "
                      "credentials.")},
        {{entry("http://192.168.1.5:1234/v1")},
         nullptr,
         ready_detail("Use HTTPS for a remote AI endpoint, or HTTP for localhost.")},
    };
    for (const Case& c : cases) {
        fake.reset();
        if (!c.reply.is_null())
            fake.queue({c.reply});
        EXPECT_EQ(catalog_json(endpoint_catalog(settings_with(c.entries))), c.expected)
            << c.reply.dump();
    }
}

TEST(ModelCatalog, EndpointSendsTheKeyAndReportsTransportAndKeyFailures) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    auto entries = std::vector<AiEndpointSettings>{
        {EndpointProvider::Custom, true, fake.origin() + "/v1/", "", false}};
    ProviderCatalog with_key =
        endpoint_catalog(settings_with(entries), std::optional<std::string>("sk-1"));
    EXPECT_EQ(with_key.connection, ProviderReadiness::Ready);
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/models");
    EXPECT_NE(std::find(requests[0].headers.begin(), requests[0].headers.end(),
                        std::pair<std::string, std::string>{"Authorization", "Bearer sk-1"}),
              requests[0].headers.end());

    ProviderCatalog key_failed =
        endpoint_catalog(settings_with(entries), fail(std::string("Keyring is locked.")));
    EXPECT_EQ(key_failed, (ProviderCatalog{ProviderReadiness::Ready, {}, "Keyring is locked."}));

    uint16_t closed_port = 0;
    {
        FakeOpenAi gone;
        closed_port = gone.port();
    }
    entries[0].base_url = "http://127.0.0.1:" + std::to_string(closed_port) + "/v1";
    EXPECT_EQ(endpoint_catalog(settings_with(entries)),
              (ProviderCatalog{ProviderReadiness::Ready,
                               {},
                               "Could not reach the saved endpoint. Start your local server or "
                               "check the base URL."}));
}

std::string response(int id, const std::string& result) {
    return "{\"id\":" + std::to_string(id) + ",\"result\":" + result + "}\n";
}

const std::string CHATGPT = R"({"account":{"type":"chatgpt"}})";

TEST(ModelCatalog, CodexListsAtMostTenPagesPassingTheCursorOn) {
    std::string output = response(1, CHATGPT);
    for (int page = 0; page < 12; ++page) {
        output += response(page + 2, R"({"data":[{"model":"m)" + std::to_string(page) +
                                         R"("}],"nextCursor":)" + std::to_string(page + 100) + "}");
    }
    CodexFixture fixture(output);
    ProviderCatalog catalog = run(codex_model_catalog(fixture.connection));
    ASSERT_EQ(catalog.models.size(), 10u);
    EXPECT_EQ(catalog.models[9], (ModelOption{"m9", "m9"}));
    EXPECT_EQ(catalog.connection, ProviderReadiness::Ready);
    EXPECT_FALSE(catalog.detail);
    const std::string& written = fixture.channel->written;
    EXPECT_NE(written.find(R"({"id":2,"method":"model/list","params":{"cursor":null,)"
                           R"("includeHidden":false,"limit":50}})"),
              std::string::npos);
    EXPECT_NE(written.find(R"({"id":11,"method":"model/list","params":{"cursor":108,)"),
              std::string::npos);
    EXPECT_EQ(written.find(R"("id":12)"), std::string::npos);
}

TEST(ModelCatalog, CodexOutcomesRowByRow) {
    const std::string list_failed =
        "Codex could not complete model/list. Check your CLI version, sign-in and selected model.";
    struct Case {
        std::string output;
        std::string expected;
    };
    const Case cases[] = {
        {response(1, R"({"account":{"type":"apiKey"}})"),
         R"({"connection":"signIn","models":[],"detail":null})"},
        {"{\"id\":1,\"error\":{}}\n",
         R"({"connection":"unavailable","models":[],"detail":"Codex could not complete )"
         R"(account/read. Check your CLI version, sign-in and selected model."})"},
        {response(1, CHATGPT) + response(2, R"({"data":[{"id":"a","displayName":"A"}]})"),
         R"({"connection":"ready","models":[{"id":"a","label":"A"}],"detail":null})"},
        {response(1, CHATGPT) + response(2, R"({"data":[{"id":"a"}],"nextCursor":null})"),
         R"({"connection":"ready","models":[{"id":"a","label":"a"}],"detail":null})"},
        // A failure on a later page drops the models gathered before it.
        {response(1, CHATGPT) + response(2, R"({"data":[{"id":"a"}],"nextCursor":"p2"})") +
             response(3, R"({"items":[]})"),
         R"({"connection":"ready","models":[],"detail":"Codex returned an unreadable model list."})"},
        {response(1, CHATGPT) + response(2, R"({"data":[{"id":"a"}],"nextCursor":"p2"})") +
             "{\"id\":3,\"error\":{\"code\":-1}}\n",
         R"({"connection":"ready","models":[],"detail":")" + list_failed + "\"}"},
        {response(1, CHATGPT),
         R"({"connection":"ready","models":[],"detail":"Codex CLI closed its connection. Update )"
         R"(Codex and check AI connection settings."})"},
    };
    for (const Case& c : cases) {
        CodexFixture fixture(c.output);
        EXPECT_EQ(catalog_json(run(codex_model_catalog(fixture.connection))), c.expected)
            << c.output;
    }
}

}  // namespace
}  // namespace quillet
