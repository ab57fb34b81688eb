// The library, label and API key commands. See library_commands.h.
#include "commands/library_commands.h"

#include "ai/api_keys.h"
#include "ai/key_flags.h"
#include "workspace/library.h"
#include "workspace/project_labels.h"

namespace quillet::commands {

Result<LibrarySnapshot> bootstrap(WorkspaceState& workspace, Keyring& keyring) {
    LibrarySnapshot snapshot = TRY(load_library(workspace));
    return refresh_snapshot_key_flags(std::move(snapshot), keyring);
}

Result<Project> update_project(WorkspaceState& workspace, const ProjectId& id,
                               const ProjectPatch& patch) {
    return update_project_body(workspace, id, patch);
}

Result<Project> touch_project(WorkspaceState& workspace, const ProjectId& id) {
    return touch_project_body(workspace, id);
}

Result<void> save_ai_key(Keyring& keyring, EndpointProvider provider, const std::string& key) {
    return store_ai_key(keyring, provider, key);
}

}  // namespace quillet::commands
