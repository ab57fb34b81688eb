// The save_settings command: refresh the received flags, read the stored index settings, check
// and store, refresh the stored record's flags.
#include "commands/settings_commands.h"

#include "ai/key_flags.h"
#include "ai/keyring.h"
#include "settings/settings_save.h"
#include "workspace/settings_store.h"

namespace quillet::commands {

Result<Answer<Settings>> save_settings(WorkspaceState& workspace, Keyring& keyring,
                                       Settings settings) {
    refresh_provider_key_flags(settings, keyring);
    IndexSettings before = TRY(load_settings(workspace)).indexing;
    Settings stored = TRY(check_and_save_settings(workspace, std::move(settings)));
    After after =
        index_settings_changed(before, stored.indexing) ? After::Reconcile : After::Nothing;
    refresh_provider_key_flags(stored, keyring);
    return Answer<Settings>{std::move(stored), after};
}

}  // namespace quillet::commands
