// What a provider offers right now: its readiness and its models, as the settings screen shows
// them side by side. Problems with a provider are part of the result (a readiness and a one
// sentence detail), never a failure, so that one broken provider does not hide the others. This
// file holds the endpoint path and the Codex steps; the command puts them together.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <set>
#include <string>

#include "ai/chat_completion.h"
#include "ai/codex_client.h"
#include "base/json_value.h"
#include "records/ai_preferences.h"
#include "records/enums.h"
#include "records/settings.h"

namespace quillet {

// Most pages of a Codex model list read for one catalog.
inline constexpr int CODEX_MODEL_PAGES = 10;

// The option of one element of an endpoint's `data` array: its `id` as id and label, when the
// id is a valid model id (1 to 200 bytes, no control character) not yet in `taken`; the id is
// then added to `taken`. Nothing otherwise. Any thread.
std::optional<ModelOption> model_option_from_entry(std::set<std::string>& taken,
                                                   const json::JsonValue& entry);

// The option of one element of a Codex `model/list` page: the id is its `model` string, else
// its `id` string, and must be a valid model id (an invalid `model` is not replaced by `id`); the
// label is `displayName` when it is a string (even empty), else the id. Any thread.
std::optional<ModelOption> codex_model_option(const json::JsonValue& element);

// The catalog of an endpoint provider from the settings' first entry of that provider: `setup`
// without an enabled entry with a non-blank base URL; otherwise `ready` with the models of its
// GET "models" (HTTP limit `time_limit`), or `ready` without models and the sentence of the step
// that failed. Never fails. Suspends on the network.
asio::awaitable<ProviderCatalog> endpoint_model_catalog(Settings settings,
                                                        EndpointProvider provider,
                                                        CompletionServices services,
                                                        std::chrono::nanoseconds time_limit);

// The Codex steps after the server has started: `signIn` without a ChatGPT account, else the
// models of at most CODEX_MODEL_PAGES `model/list` pages (`ready`; on a failed or unreadable page
// no models and the sentence). A failed account request gives `unavailable` with its sentence.
// The caller stops the server afterwards.
asio::awaitable<ProviderCatalog> codex_model_catalog(CodexConnection& connection);

// {unavailable, no models, display name + " did not respond in time."}.
ProviderCatalog agent_timed_out(Provider provider);

}  // namespace quillet
