// The endpoint path and the Codex steps of a provider's catalog. See model_catalog.h.
#include "ai/model_catalog.h"

#include <utility>
#include <vector>

#include "ai/ai_http.h"
#include "ai/endpoint_url.h"
#include "ai/preferences.h"
#include "base/http.h"
#include "base/text.h"

namespace quillet {

namespace {

using json::JsonValue;

using json::member;

// Used for steps that fail once the provider is known to be set up: it stays Ready, the model list
// is empty and the detail carries the sentence.
ProviderCatalog ready_with(std::string detail) {
    return {ProviderReadiness::Ready, {}, std::move(detail)};
}

}  // namespace

std::optional<ModelOption> model_option_from_entry(std::set<std::string>& taken,
                                                   const JsonValue& entry) {
    const JsonValue* id = member(&entry, "id");
    // The type test must come before as_string, and validity before the insert below, so a
    // rejected id never enters the set.
    if (id == nullptr || !id->is_string() || !is_valid_model_id(id->as_string()))
        return std::nullopt;
    // insert reports false for an id already present, so of two elements with the id "a" the first
    // gives an option and the second is dropped.
    if (!taken.insert(id->as_string()).second)
        return std::nullopt;
    return ModelOption{id->as_string(), id->as_string()};
}

std::optional<ModelOption> codex_model_option(const JsonValue& element) {
    const JsonValue* id = member(&element, "model");
    // The fallback depends on the type alone: {"model": 5, "id": "x"} gives "x", but {"model": "",
    // "id": "x"} gives nothing, because the empty string is kept and then fails the validity test.
    if (id == nullptr || !id->is_string())
        id = member(&element, "id");
    if (id == nullptr || !id->is_string() || !is_valid_model_id(id->as_string()))
        return std::nullopt;
    const JsonValue* label = member(&element, "displayName");
    return ModelOption{id->as_string(), label != nullptr && label->is_string() ? label->as_string()
                                                                               : id->as_string()};
}

// The settings are taken by value, so the coroutine owns its copy and the entry pointer into it
// stays valid across every suspension below.
asio::awaitable<ProviderCatalog> endpoint_model_catalog(Settings settings,
                                                        EndpointProvider provider,
                                                        CompletionServices services,
                                                        std::chrono::nanoseconds time_limit) {
    const AiEndpointSettings* entry = nullptr;
    for (const AiEndpointSettings& candidate : settings.ai_providers) {
        // The search stops at the first entry of the provider, even a disabled one; a later
        // enabled entry for the same provider is not considered.
        if (candidate.provider == provider) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr || !entry->enabled || trim_unicode_whitespace(entry->base_url).empty())
        co_return ProviderCatalog{ProviderReadiness::Setup, {}, std::nullopt};

    auto reading_key = services.read_key(provider);
    Result<std::optional<std::string>> key = co_await std::move(reading_key);
    // The key is read before the URL is checked, so when both are bad the key's sentence is the
    // one shown.
    if (!key)
        co_return ready_with(std::move(key).error());
    Result<Url> url = join_ai_endpoint_url(entry->base_url, "models");
    if (!url)
        co_return ready_with(std::move(url).error());
    Result<AiHttpClient> client = create_ai_http_client(time_limit, services.ca_file);
    if (!client)
        co_return ready_with(std::move(client).error());

    http::Headers headers;
    // The outer optional is empty when no key is stored; the request then goes out without an
    // Authorization header, and a missing key is not an error here.
    if (*key)
        headers.emplace_back("Authorization", "Bearer " + **key);
    http::Request request{http::Method::Get, url->href(), std::move(headers), {}};
    http::Options options = ai_request_options(*client, *url);
    auto sending = http::send(std::move(request), std::move(options));
    http::Outcome outcome = co_await std::move(sending);
    // Only the case of no response gets this sentence; other failure kinds fall through to
    // read_ai_response_body.
    if (!outcome && outcome.error().kind == http::FailureKind::NoResponse)
        co_return ready_with(
            "Could not reach the saved endpoint. Start your local server or check the base URL.");
    // The outcome is tested first because a failed one has no status. 204 passes this check, while
    // 304 or 404 is reported with its number.
    if (outcome && (outcome->status < 200 || outcome->status > 299)) {
        co_return ready_with("Could not list endpoint models (HTTP " +
                             std::to_string(outcome->status) + " " +
                             std::string(http::status_reason(outcome->status)) +
                             "). Check the URL and credentials.");
    }
    // The outcome is moved away here, so anything that needs its status has to come before this
    // line.
    Result<http::Response> response = read_ai_response_body(std::move(outcome));
    if (!response)
        co_return ready_with(std::move(response).error());
    Result<JsonValue> body = json::parse_json(response->body);
    if (!body)
        co_return ready_with("The endpoint returned an unreadable model list.");
    const JsonValue* data = member(&*body, "data");
    // An empty array passes and gives a catalog without models and without an error sentence.
    if (data == nullptr || !data->is_array())
        co_return ready_with("The endpoint does not expose an OpenAI-compatible model list.");
    // The readiness is not assigned in this function, so a successful result relies on the default
    // value in ProviderCatalog.
    ProviderCatalog catalog;
    std::set<std::string> taken;
    for (const JsonValue& element : data->items()) {
        // An unusable or repeated element is skipped, so one bad entry does not cost the rest of
        // the list.
        if (std::optional<ModelOption> option = model_option_from_entry(taken, element))
            catalog.models.push_back(std::move(*option));
    }
    co_return catalog;
}

// The connection is held by reference, so the caller must keep it alive until this coroutine has
// finished.
asio::awaitable<ProviderCatalog> codex_model_catalog(CodexConnection& connection) {
    auto reading_account = codex_account_type(connection);
    Result<bool> chatgpt = co_await std::move(reading_account);
    if (!chatgpt)
        co_return ProviderCatalog{ProviderReadiness::Unavailable, {}, std::move(chatgpt).error()};
    // Two different tests: the one above asks whether the request failed, this one whether it
    // succeeded with the answer false.
    if (!*chatgpt)
        co_return ProviderCatalog{ProviderReadiness::SignIn, {}, std::nullopt};

    std::vector<ModelOption> models;
    JsonValue cursor = JsonValue::null();
    // The bound ends the loop even if the server keeps returning a cursor. At 50 models asked for
    // per page, 10 pages request at most 500; a cursor left after the last page is dropped without
    // a detail.
    for (int page = 0; page < CODEX_MODEL_PAGES; ++page) {
        // The cursor is moved out here and is only usable again after the assignment at the end of
        // the loop; the first page sends null.
        JsonValue params = JsonValue::object({{"cursor", std::move(cursor)},
                                              {"includeHidden", JsonValue::boolean(false)},
                                              {"limit", JsonValue::unsigned_integer(50)}});
        std::string method = "model/list";
        auto requesting = codex_request(connection, std::move(method), std::move(params));
        Result<JsonValue> result = co_await std::move(requesting);
        // A failure on a later page also discards the models gathered so far: if page 3 fails,
        // those of pages 1 and 2 are not returned.
        if (!result)
            co_return ready_with(std::move(result).error());
        const JsonValue* data = member(&*result, "data");
        if (data == nullptr || !data->is_array())
            co_return ready_with("Codex returned an unreadable model list.");
        for (const JsonValue& element : data->items()) {
            // Repeated ids are not filtered here, unlike in the endpoint catalog, so a model
            // listed on two pages appears twice.
            if (std::optional<ModelOption> option = codex_model_option(element))
                models.push_back(std::move(*option));
        }
        const JsonValue* next = member(&*result, "nextCursor");
        if (next == nullptr || next->is_null())
            break;
        // A copy is needed because next points into result, which is destroyed at the end of this
        // pass. The value goes back as received, whatever its JSON type.
        cursor = *next;
    }
    co_return ProviderCatalog{ProviderReadiness::Ready, std::move(models), std::nullopt};
}

// Reports Unavailable, as a failed account request does, and not the Ready that ready_with gives
// for a failed model list.
ProviderCatalog agent_timed_out(Provider provider) {
    return {ProviderReadiness::Unavailable,
            {},
            std::string(provider_display_name(provider)) + " did not respond in time."};
}

}  // namespace quillet
