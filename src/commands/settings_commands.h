// The save_settings command: the whole settings record as the front end edited it, checked and
// stored, with the API-key flags always recomputed from the keyring.
#pragma once

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "records/settings.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"

namespace quillet::commands {

// Stores the settings (hasKey flags recomputed from the keyring, never taken from the call) and
// requests a reconciliation only when the indexing rules differ from the stored ones. Returns the
// stored record with fresh hasKey flags, or the first failing step's text (the stored settings'
// reader text, a check's sentence, the engine's message); a failure stores nothing.
asio::awaitable<Result<Settings>> save_settings(runtime::AppState& state, runtime::AppHandle app,
                                                Settings settings);

}  // namespace quillet::commands
