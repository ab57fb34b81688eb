// The credential store behind a narrow interface. The desktop program uses the Secret Service
// (platform/keyring, the only keyring that needs GLib); tests and the test host use the scripted
// in-memory keyring. A credential is addressed by the pair (service, user). Secrets never appear in
// any error text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillet {

// Whether deleting found something to delete.
enum class Deleted { Yes, No };

// Whether the session has a credential store at all. A session without one (a minimal desktop
// with no Secret Service) is not a failing store: it simply holds no credentials.
enum class StorePresence { Present, Absent };

class Keyring {
public:
    virtual ~Keyring() = default;

    // Checks that the store can be reached for this pair. Fails with the store's own error text
    // (no prefix), for example when no Secret Service is running.
    virtual Result<void> open_entry(std::string_view service, std::string_view user) = 0;

    // Absent when the session has no store to reach (for the Secret Service: no session bus, or
    // nothing owns its name and nothing can be started for it); Present otherwise, including a
    // store that is there but fails (locked, a D-Bus error), whose failures the operations
    // report. Asked after open_entry failed, to tell the two apart. Blocking.
    virtual StorePresence presence() = 0;

    // The stored secret, or nothing when no credential exists. Fails with the store's text.
    virtual Result<std::optional<std::string>> read_secret(std::string_view service,
                                                           std::string_view user) = 0;

    // Stores or replaces the secret. Fails with the store's text.
    virtual Result<void> write_secret(std::string_view service, std::string_view user,
                                      std::string_view secret) = 0;

    // Deletes the credential; a missing credential is Deleted::No, not an error. Fails with the
    // store's text.
    virtual Result<Deleted> delete_secret(std::string_view service, std::string_view user) = 0;

    // The users that have a credential in `service`, in no particular order, found without
    // reading any secret (so without unlocking anything). Fails with the store's text.
    virtual Result<std::vector<std::string>> stored_users(std::string_view service) = 0;
};

// The keyring of this process, as installed by set_app_keyring (the desktop program installs the
// Secret Service keyring of platform/keyring, the test host the scripted one). Before anything is
// installed it is a keyring whose every operation fails with "no keyring was set up for this
// process", so a forgotten installation never stores a key somewhere unexpected. Any thread.
std::shared_ptr<Keyring> app_keyring();

// Replaces the keyring of this process; later app_keyring() calls return it. Start-up and tests
// only.
void set_app_keyring(std::shared_ptr<Keyring> keyring);

}  // namespace quillet
