// The library snapshot and API key commands: blocking bodies named by their command-table rows,
// each returning the record as stored. The label commands' bodies are the workspace's own
// (workspace/project_labels.h).
#pragma once

#include <string>

#include "ai/keyring.h"
#include "base/result.h"
#include "records/enums.h"
#include "records/library.h"
#include "records/library_snapshot.h"
#include "workspace/workspace_state.h"

namespace quillet::commands {

// The whole library for the front end, with hasKey flags read from the keyring. Writes nothing.
// Blocking.
Result<LibrarySnapshot> bootstrap(WorkspaceState& workspace, Keyring& keyring);

// Stores, replaces or (with a blank key) deletes the provider's API key in the keyring.
// Blocking.
Result<void> save_ai_key(Keyring& keyring, EndpointProvider provider, const std::string& key);

}  // namespace quillet::commands
