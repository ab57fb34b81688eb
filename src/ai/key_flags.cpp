// Recomputing hasKey from the keyring.
//
// The library snapshot asks for every provider's flag every few seconds. Reading each provider's
// secret (and its legacy copy) would cost the keyring two lookups per provider each time, so one
// listing of each service comes first: a provider whose user holds no credential in either has
// no key, and only the providers that do are read, exactly as before (an empty secret still
// counts as no key, and a legacy key is still carried over). The flags are computed afresh on
// every call; nothing is remembered between calls, so a key that another program stores or
// removes shows on the next one. When the keyring cannot list, every provider is read.
#include "ai/key_flags.h"

#include <optional>
#include <set>
#include <string>

#include "ai/api_keys.h"
#include "workspace/settings_store.h"

namespace quillet {

namespace {

// The users holding a credential in the current or the legacy service; nothing when either
// listing fails.
std::optional<std::set<std::string>> users_holding_credentials(Keyring& keyring) {
    std::set<std::string> users;
    for (std::string_view service : {AI_KEY_SERVICE, LEGACY_AI_KEY_SERVICE}) {
        auto listed = keyring.stored_users(service);
        if (!listed)
            return std::nullopt;
        users.insert(listed->begin(), listed->end());
    }
    return users;
}

}  // namespace

void refresh_provider_key_flags(Settings& settings, Keyring& keyring) {
    normalize_ai_endpoint_list(settings);
    auto holders = users_holding_credentials(keyring);
    for (auto& entry : settings.ai_providers) {
        bool listed = !holders || holders->contains(ai_key_user(entry.provider));
        entry.has_key = listed && has_ai_key(keyring, entry.provider);
    }
    normalize_ai_endpoint_list(settings);
}

LibrarySnapshot refresh_snapshot_key_flags(LibrarySnapshot snapshot, Keyring& keyring) {
    refresh_provider_key_flags(snapshot.settings, keyring);
    return snapshot;
}

}  // namespace quillet
