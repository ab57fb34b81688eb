// The HTTP side of every request to an OpenAI-compatible endpoint: a client per request with the
// fixed settings (10 s to connect, the caller's total limit, no redirects, no user agent, no
// compression, Debian's public roots), one JSON POST with an optional bearer key, the 2 MiB body
// limit, and the removal of the key from any reply text that may be shown.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/json_value.h"
#include "base/result.h"
#include "base/url.h"

namespace quillet {

// Largest accepted reply body: exactly 2 MiB passes, one byte more is refused.
inline constexpr uint64_t AI_RESPONSE_LIMIT_BYTES = 2'097'152;

// The settings of one request; built per request, nothing shared between requests.
struct AiHttpClient {
    http::Options options;
};

// A reply as post_ai_json returns it; `json` is absent when the body is not one JSON value.
struct AiJsonReply {
    uint16_t status = 0;
    std::string body;
    std::optional<json::JsonValue> json;
};

// A client with the total time limit `total_limit` trusting the roots in `ca_file` (Debian's
// bundle unless a test passes its own). Fails with "Could not create AI connection: " + the
// reason when the roots cannot be read. Any thread (reads one file).
Result<AiHttpClient> create_ai_http_client(std::chrono::nanoseconds total_limit,
                                           std::string_view ca_file = http::SYSTEM_CA_FILE);

// The options for one request to `url`: a local host never goes through a proxy, a remote one
// follows the proxy variables of the environment.
http::Options ai_request_options(const AiHttpClient& client, const Url& url);

// The body of a finished exchange, or the sentence for what went wrong: "Could not contact the
// AI endpoint: " + the client's text when no response head arrived, "AI response exceeded the
// 2 MiB response limit." for a declared or actual body over the limit (a declared length is
// refused from the header, before any body byte), "Could not read AI response: " + the client's
// text when the body broke off, "Could not create AI connection: " + text when the transfer
// could not be set up. Any thread.
Result<http::Response> read_ai_response_body(http::Outcome outcome);

// POSTs `body` as compact JSON with "Content-Type: application/json" and, when `key` is given,
// "Authorization: Bearer <key>" exactly as stored. Returns the status, the body and its JSON
// value (absent for a body that is not JSON, an empty one included); the status is not judged.
// Fails with the sentences of read_ai_response_body. Suspends on the network; cancelling the
// awaiting task ends the request at once.
asio::awaitable<Result<AiJsonReply>> post_ai_json(AiHttpClient client, Url url,
                                                  std::optional<std::string> key,
                                                  json::JsonValue body);

// The request headers of a JSON POST (shared with the chat completion).
http::Headers ai_json_headers(const std::optional<std::string>& key);

// `text` with every occurrence of the secret replaced by "[redacted]": first its JSON-escaped
// form (as inside a JSON string, quotes excluded), then the raw secret; left to right, without
// overlap. An absent or empty secret leaves the text unchanged. Any thread.
std::string redact_secret(std::string_view text, const std::optional<std::string>& secret);

}  // namespace quillet
