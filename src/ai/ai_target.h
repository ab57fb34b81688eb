// Which endpoint or agent serves one AI feature. The selection stored for the feature picks a
// provider and maybe a model; an endpoint provider is completed from the settings' endpoint
// list, an agent is located on the machine. Nothing is cached: every request resolves afresh,
// so a changed selection or a newly installed agent applies to the next request.
#pragma once

#include <optional>
#include <string>

#include "ai/ai_store.h"
#include "ai/cli_discovery.h"
#include "ai/cli_target.h"
#include "base/result.h"
#include "records/enums.h"
#include "records/settings.h"

namespace quillet {

// The resolved connection of one feature: a complete copy of the settings whose active-endpoint
// fields (aiProvider, aiBaseUrl, aiModel) name the chosen endpoint, and for an agent its
// location. The API key is not part of it; it is read when a request is sent.
struct AiTarget {
    Settings settings;
    std::optional<CliTarget> cli;
};

// Resolves the feature `mode` from the selections of preferences.json (none: local, no model).
// Fails, in this order, with the sentences of load_ai_preferences, those of resolve_cli_target,
// "Configure <name> in Settings first." (no entry for the provider), "Enable <name> in Settings
// first." (entry not enabled, whatever the choice's model), and the sentences of
// chat_completions_url. Blocking (reads preferences.json under the store's lock, searches PATH).
Result<AiTarget> resolve_ai_target(AiStore& store, Settings settings, AiMode mode,
                                   const ProcessEnvironment& environment);

// The agent branch: only codex and cursor serve in-app requests ("Choose an in-app AI provider
// in the model picker." otherwise); an agent that is not installed gives "Install the ChatGPT
// Codex CLI, then refresh AI connections." or the same for "Cursor". Blocking.
Result<CliTarget> resolve_cli_target(Provider provider, const std::string& ai_folder,
                                     std::optional<std::string> model,
                                     const ProcessEnvironment& environment);

// The endpoint settings of the wordParser selection. An agent selection fails with "Visual Word
// parsing requires a vision model at an OpenAI-compatible endpoint. Choose a local or API
// provider in the Word parser."; other failures as resolve_ai_target. Blocking.
Result<Settings> resolve_word_parser_endpoint(AiStore& store, Settings settings,
                                              const ProcessEnvironment& environment);

// The label of the model that will answer: "<base URL> · <model>" for an endpoint, "<display
// name> · <model or "provider default">" for an agent (U+00B7 between spaces). Any thread.
std::string ai_target_label(const AiTarget& target);

}  // namespace quillet
