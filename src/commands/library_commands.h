// The library snapshot, label and API key commands: blocking bodies named by their
// command-table rows, each returning the record as stored.
#pragma once

#include <string>

#include "ai/keyring.h"
#include "base/result.h"
#include "records/enums.h"
#include "records/identifiers.h"
#include "records/library.h"
#include "records/library_snapshot.h"
#include "workspace/workspace_state.h"

namespace quillet::commands {

// The whole library for the front end, with hasKey flags read from the keyring. Writes nothing.
// Blocking.
Result<LibrarySnapshot> bootstrap(WorkspaceState& workspace, Keyring& keyring);

// Applies a label patch to a project and returns the updated project. Blocking.
Result<Project> update_project(WorkspaceState& workspace, const ProjectId& id,
                               const ProjectPatch& patch);

// Records that the user opened the project and returns the updated project. Blocking.
Result<Project> touch_project(WorkspaceState& workspace, const ProjectId& id);

// Stores, replaces or (with a blank key) deletes the provider's API key in the keyring.
// Blocking.
Result<void> save_ai_key(Keyring& keyring, EndpointProvider provider, const std::string& key);

}  // namespace quillet::commands
