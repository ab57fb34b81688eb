// Storing, reading and carrying over API keys. The order of the steps decides which failure a
// user sees, so each operation follows one fixed sequence and stops at the first failure.
#include "ai/api_keys.h"

#include "base/text.h"

namespace quillet {

namespace {

constexpr std::string_view ACCESS_PREFIX = "Cannot access the system keyring: ";
constexpr std::string_view SAVE_PREFIX = "Cannot save API key in the system keyring: ";
constexpr std::string_view READ_PREFIX = "Cannot read API key from the system keyring: ";
constexpr std::string_view REMOVE_PREFIX = "Cannot remove API key: ";

std::string with_prefix(std::string_view prefix, const std::string& store_text) {
    return std::string(prefix) + store_text;
}

// A stored secret, with an empty one counted as absent.
Result<std::optional<std::string>> read_present_secret(const CredentialEntry& entry) {
    auto secret = entry.keyring->read_secret(entry.service, entry.user);
    if (!secret)
        return fail(with_prefix(READ_PREFIX, secret.error()));
    if (secret->has_value() && (*secret)->empty())
        return std::optional<std::string>();
    return std::move(secret).value();
}

// The entry for a read. Nothing when the session has no store at all: a store that is not there
// holds no key, so a local endpoint that needs none still works on a desktop without a keyring.
// A store that is there but cannot be reached fails as credential_entry does.
Result<std::optional<CredentialEntry>> entry_for_read(Keyring& keyring, std::string_view service,
                                                      EndpointProvider provider) {
    auto entry = credential_entry(keyring, service, provider);
    if (entry)
        return std::optional<CredentialEntry>(std::move(entry).value());
    if (keyring.presence() == StorePresence::Absent)
        return std::optional<CredentialEntry>();
    return fail(std::move(entry).error());
}

}  // namespace

std::string ai_key_user(EndpointProvider provider) {
    if (provider == EndpointProvider::Local)
        return "ai-api-key";
    for (const auto& [value, name] : json::EnumTraits<EndpointProvider>::NAMES) {
        if (value == provider)
            return "ai-api-key-" + std::string(name);
    }
    return "ai-api-key";
}

Result<CredentialEntry> credential_entry(Keyring& keyring, std::string_view service,
                                         EndpointProvider provider) {
    std::string user = ai_key_user(provider);
    auto opened = keyring.open_entry(service, user);
    if (!opened)
        return fail(with_prefix(ACCESS_PREFIX, opened.error()));
    return CredentialEntry{&keyring, std::string(service), std::move(user)};
}

Result<void> store_ai_key(Keyring& keyring, EndpointProvider provider, std::string_view key) {
    auto current = TRY(credential_entry(keyring, AI_KEY_SERVICE, provider));
    std::string_view trimmed = trim_unicode_whitespace(key);
    if (trimmed.empty()) {
        auto legacy = TRY(credential_entry(keyring, LEGACY_AI_KEY_SERVICE, provider));
        for (const auto* entry : {&current, &legacy}) {
            auto deleted = keyring.delete_secret(entry->service, entry->user);
            if (!deleted)
                return fail(with_prefix(REMOVE_PREFIX, deleted.error()));
        }
        return {};
    }
    // U+0000 would cut the key short in the keyring's C interface; it is no part of a key.
    constexpr std::string_view NOT_IN_KEY("\r\n\0", 3);
    if (key.size() > MAX_AI_KEY_BYTES || key.find_first_of(NOT_IN_KEY) != std::string_view::npos)
        return fail("API key must be a single line under 8 KiB.");
    auto stored = keyring.write_secret(current.service, current.user, trimmed);
    if (!stored)
        return fail(with_prefix(SAVE_PREFIX, stored.error()));
    return {};
}

Result<std::optional<std::string>> read_ai_key(Keyring& keyring, EndpointProvider provider) {
    auto current = TRY(entry_for_read(keyring, AI_KEY_SERVICE, provider));
    if (!current)
        return std::optional<std::string>();
    auto secret = TRY(read_present_secret(*current));
    if (secret)
        return secret;
    auto legacy = TRY(entry_for_read(keyring, LEGACY_AI_KEY_SERVICE, provider));
    if (!legacy)
        return std::optional<std::string>();
    auto legacy_secret = TRY(read_present_secret(*legacy));
    if (!legacy_secret)
        return std::optional<std::string>();
    auto reopened = TRY(credential_entry(keyring, AI_KEY_SERVICE, provider));
    // The copy is a convenience for later reads; the key itself was found, so a failed copy
    // does not fail the read.
    (void)keyring.write_secret(reopened.service, reopened.user, *legacy_secret);
    return legacy_secret;
}

bool has_ai_key(Keyring& keyring, EndpointProvider provider) {
    auto key = read_ai_key(keyring, provider);
    return key && key->has_value();
}

}  // namespace quillet
