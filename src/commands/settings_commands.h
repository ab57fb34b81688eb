// The save_settings command: the whole settings record as the front end edited it, checked and
// stored, with the API-key flags always recomputed from the keyring.
#pragma once

#include "ai/keyring.h"
#include "base/result.h"
#include "commands/blocking_command.h"
#include "records/settings.h"
#include "workspace/workspace_state.h"

namespace quillet::commands {

// Stores the settings (hasKey flags recomputed from the keyring, never taken from the call) and
// asks for a reconciliation only when the indexing rules differ from the stored ones. Returns the
// stored record with fresh hasKey flags, or the first failing step's text (the stored settings'
// reader text, a check's sentence, the engine's message); a failure stores nothing. Blocking.
Result<Answer<Settings>> save_settings(WorkspaceState& workspace, Keyring& keyring,
                                       Settings settings);

}  // namespace quillet::commands
