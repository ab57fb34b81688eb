// Recomputing hasKey from the keyring.
#include "ai/key_flags.h"

#include "ai/api_keys.h"
#include "workspace/settings_store.h"

namespace quillet {

void refresh_provider_key_flags(Settings& settings, Keyring& keyring) {
    normalize_ai_endpoint_list(settings);
    for (auto& entry : settings.ai_providers)
        entry.has_key = has_ai_key(keyring, entry.provider);
    normalize_ai_endpoint_list(settings);
}

LibrarySnapshot refresh_snapshot_key_flags(LibrarySnapshot snapshot, Keyring& keyring) {
    refresh_provider_key_flags(snapshot.settings, keyring);
    return snapshot;
}

}  // namespace quillet
