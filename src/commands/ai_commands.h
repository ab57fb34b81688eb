// The commands of the AI preferences (the model picker's selections and preferred model lists)
// and the one-shot question. Their file work runs on the blocking pool under the AI store's lock.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "records/ai_preferences.h"
#include "records/identifiers.h"
#include "runtime/app_state.h"

namespace quillet::commands {

// The current preferences; the defaults when preferences.json does not exist (nothing is
// created). Fails with the lock's or the reader's sentence.
Result<AiPreferences> ai_preferences(runtime::AppState& state);

// Stores the choice for the mode. Refuses `claude` and a present model that is not a valid id
// (1 to 200 bytes, no control character; never trimmed) with "Choose an available provider and
// a valid model." before any file work; a null model is accepted.
Result<AiPreferences> set_ai_selection(runtime::AppState& state, AiMode mode,
                                       const ModelChoice& choice);

// Stores the preferred list of an endpoint provider (any of `local` to `custom`, despite the
// name). Refuses an agent, more than 100 ids (counted before repeats are dropped) or an invalid
// id with "Save up to 100 preferred models with valid model IDs." before any file work.
Result<AiPreferences> save_preferred_local_models(runtime::AppState& state, Provider provider,
                                                  const std::vector<std::string>& models);

// Answers one question about the project with one chat completion at the settings' active
// endpoint, the project's PROJECT.md included on request (its credentials replaced by
// "[redacted]" before its size is measured, unless the project's access mode is Full); returns
// the reply untrimmed. The checks and their sentences are those of build_ask_ai_request (a step
// that cannot complete gives "The background task could not complete: " + the runtime's text),
// with load_assistant_access's sentence before the overview is read, then those of
// request_chat_completion without limits. Stores nothing.
asio::awaitable<Result<std::string>> ask_ai(runtime::AppState& state, const ProjectId& project_id,
                                            const std::string& prompt, bool include_overview);

}  // namespace quillet::commands
