// The credential store behind a narrow interface. The desktop program uses the Secret Service
// (libsecret); tests and the test host use the scripted in-memory keyring. A credential is
// addressed by the pair (service, user). Secrets never appear in any error text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet {

// Whether deleting found something to delete.
enum class Deleted { Yes, No };

class Keyring {
public:
    virtual ~Keyring() = default;

    // Checks that the store can be reached for this pair. Fails with the store's own error text
    // (no prefix), for example when no Secret Service is running.
    virtual Result<void> open_entry(std::string_view service, std::string_view user) = 0;

    // The stored secret, or nothing when no credential exists. Fails with the store's text.
    virtual Result<std::optional<std::string>> read_secret(std::string_view service,
                                                           std::string_view user) = 0;

    // Stores or replaces the secret. Fails with the store's text.
    virtual Result<void> write_secret(std::string_view service, std::string_view user,
                                      std::string_view secret) = 0;

    // Deletes the credential; a missing credential is Deleted::No, not an error. Fails with the
    // store's text.
    virtual Result<Deleted> delete_secret(std::string_view service, std::string_view user) = 0;
};

// The Secret Service keyring of the user's session (libsecret). Without a session bus or a
// running Secret Service every operation fails with a text that says so. Thread-safe; every call
// blocks, so call it from the blocking pool.
std::unique_ptr<Keyring> make_secret_service_keyring();

// The keyring of this process: the Secret Service keyring unless start-up installed another (the
// test host installs the scripted one). Any thread.
std::shared_ptr<Keyring> app_keyring();

// Replaces the keyring of this process; later app_keyring() calls return it. Start-up and tests
// only.
void set_app_keyring(std::shared_ptr<Keyring> keyring);

}  // namespace quillet
