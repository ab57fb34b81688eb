// The Secret Service keyring. Without a Secret Service its sentences must say so, and a session
// that has none at all holds no key; with one (the ctest entry keyring_secret_service starts
// gnome-keyring-daemon in a private D-Bus session and sets QUILLET_REAL_KEYRING=1) a key makes
// the full round trip through the real store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ai/api_keys.h"
#include "ai/key_flags.h"
#include "app/child_process.h"
#include "app/temp_dir.h"
#include "platform/keyring/secret_service_keyring.h"

namespace quillet {
namespace {

bool real_keyring_available() {
    const char* flag = std::getenv("QUILLET_REAL_KEYRING");
    return flag != nullptr && std::string(flag) == "1";
}

// A private session bus on which nothing owns the Secret Service's name and no service file
// can start one: a desktop session without a keyring.
class BusWithoutServices {
public:
    BusWithoutServices() {
        testing::write_text_file(m_folder / "bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + (m_folder / "bus") + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        m_daemon = std::make_unique<testing::RunningProcess>(
            "/usr/bin/dbus-daemon",
            std::vector<std::string>{"--nofork", "--print-address=1",
                                     "--config-file=" + (m_folder / "bus.conf")},
            testing::child_environment({}));
        m_address = m_daemon->first_line().value_or("");
    }
    const std::string& address() const { return m_address; }

private:
    testing::TempDir m_folder;
    std::unique_ptr<testing::RunningProcess> m_daemon;
    std::string m_address;
};

// No session bus, then a bus where nothing provides the service (in this order: a failed
// connection is not kept, a made one is kept for the process). Either way the session has no
// keyring: a read finds no key, so requests go without one, while saving says why it cannot.
TEST(SecretServiceKeyring, ASessionWithoutOneHoldsNoKeyAndSavingSaysSo) {
    if (real_keyring_available())
        GTEST_SKIP() << "a Secret Service is running in this session";
    BusWithoutServices bare_bus;
    ASSERT_FALSE(bare_bus.address().empty());
    const std::string addresses[] = {"unix:path=/nonexistent/quillet-test-bus", bare_bus.address()};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        auto keyring = platform::make_secret_service_keyring();
        EXPECT_EQ(keyring->presence(), StorePresence::Absent);
        auto stored = store_ai_key(*keyring, EndpointProvider::OpenAi, "sk-not-stored");
        ASSERT_FALSE(stored);
        EXPECT_TRUE(
            stored.error().starts_with("Cannot access the system keyring: the Secret "
                                       "Service is not available in this session ("))
            << stored.error();
        EXPECT_EQ(stored.error().find("sk-not-stored"), std::string::npos);
        auto read = read_ai_key(*keyring, EndpointProvider::OpenAi);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, std::nullopt);
        Settings settings = default_settings();
        refresh_provider_key_flags(settings, *keyring);
        for (const auto& entry : settings.ai_providers)
            EXPECT_FALSE(entry.has_key) << ai_key_user(entry.provider);
        auto listed = keyring->stored_users(AI_KEY_SERVICE);
        ASSERT_FALSE(listed);
        EXPECT_TRUE(listed.error().starts_with("the Secret Service is not available"))
            << listed.error();
    }
}

TEST(SecretServiceKeyring, RoundTripsAKeyThroughTheRealStore) {
    if (!real_keyring_available())
        GTEST_SKIP() << "needs a Secret Service (ctest entry keyring_secret_service)";
    auto keyring = platform::make_secret_service_keyring();

    ASSERT_TRUE(store_ai_key(*keyring, EndpointProvider::OpenRouter, "  sk-real-one  "));
    auto read = read_ai_key(*keyring, EndpointProvider::OpenRouter);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "sk-real-one");

    ASSERT_TRUE(store_ai_key(*keyring, EndpointProvider::OpenRouter, "sk-real-two"));
    EXPECT_EQ(*read_ai_key(*keyring, EndpointProvider::OpenRouter), "sk-real-two");
    EXPECT_EQ(*read_ai_key(*keyring, EndpointProvider::Groq), std::nullopt);
    EXPECT_EQ(keyring->stored_users(AI_KEY_SERVICE),
              std::vector<std::string>{ai_key_user(EndpointProvider::OpenRouter)});

    // A key left by an earlier build under the legacy service is carried over on first read.
    ASSERT_TRUE(keyring->write_secret(LEGACY_AI_KEY_SERVICE, "ai-api-key", "sk-legacy"));
    EXPECT_EQ(keyring->stored_users(LEGACY_AI_KEY_SERVICE), std::vector<std::string>{"ai-api-key"});
    Settings settings = default_settings();
    refresh_provider_key_flags(settings, *keyring);
    for (const auto& entry : settings.ai_providers) {
        EXPECT_EQ(entry.has_key, entry.provider == EndpointProvider::OpenRouter ||
                                     entry.provider == EndpointProvider::Local)
            << ai_key_user(entry.provider);
    }
    EXPECT_EQ(*read_ai_key(*keyring, EndpointProvider::Local), "sk-legacy");
    EXPECT_EQ(*keyring->read_secret(AI_KEY_SERVICE, "ai-api-key"), "sk-legacy");

    // Clearing removes both copies.
    ASSERT_TRUE(store_ai_key(*keyring, EndpointProvider::Local, " "));
    EXPECT_EQ(*keyring->read_secret(AI_KEY_SERVICE, "ai-api-key"), std::nullopt);
    EXPECT_EQ(*keyring->read_secret(LEGACY_AI_KEY_SERVICE, "ai-api-key"), std::nullopt);
    ASSERT_TRUE(store_ai_key(*keyring, EndpointProvider::OpenRouter, ""));
    EXPECT_FALSE(has_ai_key(*keyring, EndpointProvider::OpenRouter));
}

}  // namespace
}  // namespace quillet
