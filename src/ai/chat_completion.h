// One non-streaming chat completion at an OpenAI-compatible endpoint, turned into the model's
// final text or one sentence saying why there is none. Callers that pass CompletionLimits get
// the strict mode: a reply cut by the output limit is refused even with text, and failures found
// after the whole body was read carry diagnostics. The key never reaches a returned text.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/json_value.h"
#include "base/result.h"
#include "base/task_context.h"
#include "records/enums.h"
#include "records/inspector.h"
#include "records/settings.h"

namespace quillet {

// Per-call limits; giving them also switches on the strict mode. `time_limit` covers the whole
// exchange, the reply body included.
struct CompletionLimits {
    uint32_t output_tokens = 0;
    std::chrono::steady_clock::duration time_limit{};
};

// Without CompletionLimits: 2,048 output tokens and 90 seconds.
inline constexpr uint32_t DEFAULT_COMPLETION_TOKENS = 2048;
inline constexpr std::chrono::seconds DEFAULT_COMPLETION_LIMIT{90};

// What a completion needs from outside: the provider's key (read on the blocking pool by the
// caller's executor; absent means no key) and the trusted roots.
struct CompletionServices {
    std::function<asio::awaitable<Result<std::optional<std::string>>>(EndpointProvider)> read_key;
    std::string ca_file = std::string(http::SYSTEM_CA_FILE);
};

using CompletionOutcome = std::expected<std::string, CompletionFailure>;

// The endpoint provider's key from the application keyring, read through `run`: absent when
// none is stored; fails with the keyring's sentence or the runner's.
asio::awaitable<Result<std::optional<std::string>>> read_keyring_key(BlockingRunner run,
                                                                     EndpointProvider provider);

// The services of the program: the endpoint provider's key read with read_keyring_key through
// `run`, and the system's trusted roots.
CompletionServices keyring_completion_services(BlockingRunner run);

// True when the choice's message holds a non-empty `tool_calls` array; false for no choice.
bool message_has_tool_calls(const json::JsonValue* choice);

// Sends `messages` (passed through as given) to the chat/completions URL of the settings'
// active endpoint with `model` = aiModel exactly as stored, and returns the untrimmed content of
// the first choice. The failures, in the order they are checked: the sentences of
// chat_completions_url, of the key reader, of create_ai_http_client, of the transport and the
// 2 MiB body limit (all without diagnostics); then "The endpoint returned invalid JSON. Check the
// base URL and API compatibility.", "AI endpoint returned an error (HTTP <code> <reason>). " +
// detail (the key redacted, 300 characters at most), and the sentences of a reply without final
// text (with diagnostics in strict mode). Suspends on the network; cancelling the awaiting task
// ends the request.
asio::awaitable<CompletionOutcome> request_chat_completion(Settings settings,
                                                           std::vector<json::JsonValue> messages,
                                                           std::optional<CompletionLimits> limits,
                                                           CompletionServices services);

}  // namespace quillet
