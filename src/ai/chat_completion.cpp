// The request body, the reply classification and the diagnostics of a chat completion.
#include "ai/chat_completion.h"

#include <chrono>
#include <utility>

#include "ai/ai_http.h"
#include "ai/api_keys.h"
#include "ai/endpoint_url.h"
#include "ai/keyring.h"
#include "base/json_sort.h"
#include "base/json_writer.h"
#include "base/text.h"

namespace quillet {

// A free function rather than a coroutine lambda: the task must not refer to the lambda that
// started it.
asio::awaitable<Result<std::optional<std::string>>> read_keyring_key(BlockingRunner run,
                                                                     EndpointProvider provider) {
    // The step captures the provider by value and calls app_keyring inside, where the runner
    // executes it. The returned shared_ptr lives until the read has finished, so a set_app_keyring
    // call in between cannot destroy the keyring in use.
    auto step = [provider]() -> Result<std::optional<std::string>> {
        return read_ai_key(*app_keyring(), provider);
    };
    Result<std::optional<std::string>> key = co_await run_blocking(run, step);
    co_return key;
}

namespace {

// The excerpt is limited in bytes, the two limits below in Unicode scalars. A scalar takes up to 4
// bytes in UTF-8, so a detail of 300 scalars can reach 1,200 bytes.
constexpr size_t EXCERPT_LIMIT_BYTES = 16'384;
constexpr size_t FINISH_REASON_CHARACTERS = 80;
constexpr size_t ERROR_DETAIL_CHARACTERS = 300;

// The result points into the reply and is valid only while the reply lives. Null covers a missing,
// non-array or empty `choices`, and the later lookups take that null as "no choice".
const json::JsonValue* first_choice(const json::JsonValue& reply) {
    const json::JsonValue* choices = json::member(&reply, "choices");
    if (choices == nullptr || !choices->is_array() || choices->items().empty())
        return nullptr;
    return &choices->items().front();
}

bool non_blank(const std::string* text) {
    return text && !trim_unicode_whitespace(*text).empty();
}

// Accepts a count of either integer kind as long as it is not negative: 57 gives 57, while -1, a
// fraction or a string gives nothing. A null reply gives nothing too, so the diagnostics can call
// this after a failed parse.
std::optional<uint64_t> completion_tokens(const json::JsonValue* reply) {
    const json::JsonValue* tokens = json::member(json::member(reply, "usage"), "completion_tokens");
    if (tokens == nullptr)
        return std::nullopt;
    if (tokens->kind() == json::Kind::Unsigned)
        return tokens->as_unsigned();
    if (tokens->kind() == json::Kind::Signed && tokens->as_signed() >= 0)
        return static_cast<uint64_t>(tokens->as_signed());
    return std::nullopt;
}

std::string http_error_sentence(uint16_t status, std::string_view detail) {
    return "AI endpoint returned an error (HTTP " + std::to_string(status) + " " +
           std::string(http::status_reason(status)) + "). " + std::string(detail);
}

// Streaming is off because the caller parses the whole reply body as one JSON document. Sorting
// the keys keeps the written text independent of the order in which the members are listed here.
json::JsonValue request_body(const Settings& settings, std::vector<json::JsonValue> messages,
                             uint32_t max_tokens) {
    return sort_json_object_keys(json::JsonValue::object({
        {"max_tokens", json::JsonValue::unsigned_integer(max_tokens)},
        {"messages", json::JsonValue::array(std::move(messages))},
        {"model", json::JsonValue::string(settings.ai_model)},
        {"stream", json::JsonValue::boolean(false)},
    }));
}

}  // namespace

bool message_has_tool_calls(const json::JsonValue* choice) {
    const json::JsonValue* calls = json::member(json::member(choice, "message"), "tool_calls");
    return calls != nullptr && calls->is_array() && !calls->items().empty();
}

CompletionServices keyring_completion_services(BlockingRunner run) {
    auto read_key = [run = std::move(run)](EndpointProvider provider) {
        return read_keyring_key(run, provider);
    };
    // Only read_key is given; ca_file keeps its default member value, the system's root file.
    return CompletionServices{std::move(read_key)};
}

// The parameters are taken by value so that the coroutine frame owns them across each suspension.
// The work runs in three stages: prepare the URL, key and client; send and read the whole body;
// then classify the reply, where the order of the checks decides which sentence the user sees.
asio::awaitable<CompletionOutcome> request_chat_completion(Settings settings,
                                                           std::vector<json::JsonValue> messages,
                                                           std::optional<CompletionLimits> limits,
                                                           CompletionServices services) {
    // Used up to the point where the body has been read. It attaches no diagnostics even when
    // limits were given, since there is no reply to describe yet.
    auto failure = [](std::string message) {
        return std::unexpected(CompletionFailure{std::move(message), std::nullopt});
    };
    // Checked before the key is read, so an unusable address costs no keyring access.
    Result<Url> url = chat_completions_url(settings);
    if (!url)
        co_return failure(std::move(url).error());
    // The outer Result tells whether reading worked, the inner optional whether a key exists. No
    // key is not a failure: the empty optional goes on to the headers and the redaction as it is.
    Result<std::optional<std::string>> key = co_await services.read_key(settings.ai_provider);
    if (!key)
        co_return failure(std::move(key).error());
    uint32_t max_tokens = limits ? limits->output_tokens : DEFAULT_COMPLETION_TOKENS;
    // Both arms are converted to nanoseconds because the conditional needs one common type for the
    // caller's clock duration and the default in seconds.
    std::chrono::nanoseconds time_limit = limits
                                              ? std::chrono::nanoseconds(limits->time_limit)
                                              : std::chrono::nanoseconds(DEFAULT_COMPLETION_LIMIT);
    Result<AiHttpClient> client = create_ai_http_client(time_limit, services.ca_file);
    if (!client)
        co_return failure(std::move(client).error());

    json::JsonWriter writer;
    writer.value(request_body(settings, std::move(messages), max_tokens));
    http::Request request{http::Method::Post, url->href(), ai_json_headers(*key), writer.take()};
    http::Options options = ai_request_options(*client, *url);
    http::Outcome outcome = co_await http::send(std::move(request), std::move(options));
    Result<http::Response> response = read_ai_response_body(std::move(outcome));
    if (!response)
        co_return failure(std::move(response).error());

    const uint16_t status = response->status;
    const bool success_status = status >= 200 && status <= 299;
    Result<json::JsonValue> parsed = json::parse_json(response->body);
    // reply, choice and finish_reason all point into `parsed`, which must therefore stay alive and
    // unchanged to the end of the function. After a failed parse all three are null.
    const json::JsonValue* reply = parsed ? &*parsed : nullptr;
    const json::JsonValue* choice = reply ? first_choice(*reply) : nullptr;
    const std::string* finish_reason = json::string_member(choice, "finish_reason");

    // Diagnostics for the failures found after the whole body was read (strict mode only).
    auto diagnosed = [&](std::string message) -> CompletionOutcome {
        CompletionFailure result{std::move(message), std::nullopt};
        if (limits) {
            // The key is replaced in the whole body before the excerpt is cut. The other way
            // round, a key lying across the 16,384-byte mark would leave its first part in the
            // excerpt, where the replacement no longer matches.
            std::string body = redact_secret(utf8_lossy(response->body), *key);
            CompletionDiagnostics diagnostics;
            diagnostics.status = status;
            if (finish_reason) {
                diagnostics.finish_reason = std::string(utf8_first_scalars(
                    redact_secret(*finish_reason, *key), FINISH_REASON_CHARACTERS));
            }
            diagnostics.completion_tokens = completion_tokens(reply);
            diagnostics.token_limit = max_tokens;
            diagnostics.body_excerpt = std::string(utf8_prefix(body, EXCERPT_LIMIT_BYTES));
            // Compared with the redacted body, from which the excerpt was cut, not with the raw
            // one, whose length can differ. A redacted body of 20,000 bytes gives true, one of
            // 9,000 bytes false.
            diagnostics.truncated = diagnostics.body_excerpt.size() < body.size();
            result.response = std::move(diagnostics);
        }
        return std::unexpected(std::move(result));
    };

    // For a body that is not JSON the status decides the sentence. An HTML page sent with status
    // 502 is reported as an HTTP error; the same page with status 200 is reported as invalid JSON.
    if (reply == nullptr) {
        if (success_status) {
            co_return diagnosed(
                "The endpoint returned invalid JSON. Check the base URL and API compatibility.");
        }
        co_return diagnosed(http_error_sentence(status, ""));
    }
    const json::JsonValue* error = json::member(reply, "error");
    // Some endpoints send "error": null with a good reply, so null counts as no error. A real
    // error object fails the request even under status 200, and the sentence then names HTTP 200.
    bool has_error = error != nullptr && !error->is_null();
    if (!success_status || has_error) {
        const std::string* error_message = json::string_member(error, "message");
        // The detail stays empty when `error` is missing, is a plain string or has no text in
        // `message`. As in the diagnostics, the key is redacted before the text is shortened.
        std::string detail = error_message != nullptr ? *error_message : std::string();
        co_return diagnosed(http_error_sentence(
            status,
            std::string(utf8_first_scalars(redact_secret(detail, *key), ERROR_DETAIL_CHARACTERS))));
    }

    const json::JsonValue* message = json::member(choice, "message");
    const std::string* content = json::string_member(message, "content");
    // Blank text is treated like missing text, so the checks below need to test only the pointer.
    if (!non_blank(content))
        content = nullptr;
    const bool cut = finish_reason != nullptr && *finish_reason == "length";
    // Without limits, text is returned even when finish_reason is "length". With limits, the same
    // reply falls through to the refusals below.
    if (content && !(limits && cut))
        co_return std::string(*content);
    // Providers differ in the name of the field that carries reasoning, so both are looked at.
    const bool reasoning = non_blank(json::string_member(message, "reasoning_content")) ||
                           non_blank(json::string_member(message, "reasoning"));
    // Content that gets this far implies strict mode and a cut reply, since everything else with
    // text has already returned. The cut cases come first so that the output limit is named as the
    // cause: a cut reply with reasoning and no text gets the next sentence, not the general
    // reasoning one.
    if (cut && content)
        co_return diagnosed("The provider reached its output limit before finishing the draft.");
    if (cut && reasoning) {
        co_return diagnosed(
            "The provider reached its output limit while returning reasoning, before the final "
            "answer.");
    }
    if (cut)
        co_return diagnosed("The provider reached its output limit before returning final text.");
    if (reasoning)
        co_return diagnosed("The provider returned reasoning without a final answer.");
    if (message_has_tool_calls(choice))
        co_return diagnosed("The provider returned a tool call without a final answer.");
    // Also reached when `choices` is missing or empty, because every lookup on the null choice
    // then found nothing.
    co_return diagnosed("The provider returned no final text in the chat completion.");
}

}  // namespace quillet
