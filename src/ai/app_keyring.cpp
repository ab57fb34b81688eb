// The process-wide keyring. Commands such as save_ai_key receive no shared state, so the keyring
// they use is chosen once per process instead of being passed in.
#include <mutex>

#include "ai/keyring.h"

namespace quillet {

namespace {

std::mutex& keyring_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Keyring>& installed_keyring() {
    static std::shared_ptr<Keyring> keyring;
    return keyring;
}

}  // namespace

std::shared_ptr<Keyring> app_keyring() {
    std::lock_guard lock(keyring_mutex());
    auto& keyring = installed_keyring();
    if (!keyring)
        keyring = make_secret_service_keyring();
    return keyring;
}

void set_app_keyring(std::shared_ptr<Keyring> keyring) {
    std::lock_guard lock(keyring_mutex());
    installed_keyring() = std::move(keyring);
}

}  // namespace quillet
