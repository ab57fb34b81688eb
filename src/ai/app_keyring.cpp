// The process-wide keyring. Commands such as save_ai_key receive no shared state, so the keyring
// they use is chosen once per process, by the program's start-up, instead of being passed in.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ai/keyring.h"

namespace quillet {

namespace {

std::mutex& keyring_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The keyring before start-up installs one: it refuses everything rather than guessing a store.
class UnsetKeyring final : public Keyring {
public:
    Result<void> open_entry(std::string_view, std::string_view) override { return refuse(); }
    // A missing installation is a fault of the program, not a session without a store.
    StorePresence presence() override { return StorePresence::Present; }
    Result<std::optional<std::string>> read_secret(std::string_view, std::string_view) override {
        return refuse();
    }
    Result<void> write_secret(std::string_view, std::string_view, std::string_view) override {
        return refuse();
    }
    Result<Deleted> delete_secret(std::string_view, std::string_view) override { return refuse(); }
    Result<std::vector<std::string>> stored_users(std::string_view) override { return refuse(); }

private:
    static std::unexpected<std::string> refuse() {
        return fail("no keyring was set up for this process");
    }
};

std::shared_ptr<Keyring>& installed_keyring() {
    static std::shared_ptr<Keyring> keyring;
    return keyring;
}

}  // namespace

std::shared_ptr<Keyring> app_keyring() {
    std::lock_guard lock(keyring_mutex());
    auto& keyring = installed_keyring();
    if (!keyring)
        keyring = std::make_shared<UnsetKeyring>();
    return keyring;
}

void set_app_keyring(std::shared_ptr<Keyring> keyring) {
    std::lock_guard lock(keyring_mutex());
    installed_keyring() = std::move(keyring);
}

}  // namespace quillet
