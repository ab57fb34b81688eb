// The library snapshot and API key commands. See library_commands.h.
#include "commands/library_commands.h"

#include "ai/api_keys.h"
#include "ai/key_flags.h"
#include "workspace/library.h"

namespace quillet::commands {

Result<LibrarySnapshot> bootstrap(WorkspaceState& workspace, Keyring& keyring) {
    LibrarySnapshot snapshot = TRY(load_library(workspace));
    return refresh_snapshot_key_flags(std::move(snapshot), keyring);
}

Result<void> save_ai_key(Keyring& keyring, EndpointProvider provider, const std::string& key) {
    return store_ai_key(keyring, provider, key);
}

}  // namespace quillet::commands
