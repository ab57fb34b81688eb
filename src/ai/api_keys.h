// API keys of the OpenAI-compatible endpoints, kept only in the system keyring. A key is stored
// trimmed under the application's service; a key that an earlier build stored under the legacy
// service is copied over on its first read. No text returned here ever contains a key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/keyring.h"
#include "base/result.h"
#include "records/enums.h"

namespace quillet {

// The keyring service of this program: its application identifier, the name of its data
// folders.
inline constexpr std::string_view AI_KEY_SERVICE = "quillet";
// The identifier of earlier versions, under which they kept their keys; read for the
// carry-over and cleared with the current key, never written.
inline constexpr std::string_view LEGACY_AI_KEY_SERVICE = "com.quillet.desktop";

// Longest key accepted, in bytes of the text as typed.
inline constexpr size_t MAX_AI_KEY_BYTES = 8192;

// A reachable credential: the pair (service, user) on a keyring. Valid while the keyring lives.
struct CredentialEntry {
    Keyring* keyring;
    std::string service;
    std::string user;
};

// The keyring user name of a provider: "ai-api-key" for local, "ai-api-key-" plus the
// provider's JSON name for the others.
std::string ai_key_user(EndpointProvider provider);

// The entry for (service, provider), after checking that the keyring can be reached. Fails with
// "Cannot access the system keyring: " followed by the keyring's text.
Result<CredentialEntry> credential_entry(Keyring& keyring, std::string_view service,
                                         EndpointProvider provider);

// Stores, replaces or (for a key that is blank after trimming) deletes the provider's key; a
// deletion removes the legacy copy too. Fails with the credential_entry sentence, "API key must
// be a single line under 8 KiB." (also for a key holding U+0000), "Cannot save API key in the
// system keyring: " + text, or
// "Cannot remove API key: " + text. Blocking; call from the blocking pool.
Result<void> store_ai_key(Keyring& keyring, EndpointProvider provider, std::string_view key);

// The provider's key, or nothing when none is stored (an empty secret counts as none) or when
// the session has no keyring at all (Keyring::presence() is Absent). A key found only under the
// legacy service is copied to the current one (a failed copy is ignored) and returned. Fails,
// for a keyring that is there, with the credential_entry sentence or "Cannot read API key from
// the system keyring: " + text. Blocking; call from the blocking pool.
Result<std::optional<std::string>> read_ai_key(Keyring& keyring, EndpointProvider provider);

// True exactly when read_ai_key returns a key; a read failure counts as false.
bool has_ai_key(Keyring& keyring, EndpointProvider provider);

}  // namespace quillet
