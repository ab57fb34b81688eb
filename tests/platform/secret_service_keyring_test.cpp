// The Secret Service keyring. Without a Secret Service its sentences must say so; with one (the
// ctest entry keyring_secret_service starts gnome-keyring-daemon in a private D-Bus session and
// sets QUILLET_REAL_KEYRING=1) a key makes the full round trip through the real store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ai/api_keys.h"
#include "ai/key_flags.h"
#include "platform/keyring/secret_service_keyring.h"

namespace quillet {
namespace {

bool real_keyring_available() {
    const char* flag = std::getenv("QUILLET_REAL_KEYRING");
    return flag != nullptr && std::string(flag) == "1";
}

TEST(SecretServiceKeyring, SaysSoWhenNoSecretServiceIsRunning) {
    if (real_keyring_available())
        GTEST_SKIP() << "a Secret Service is running in this session";
    // A bus address that leads nowhere: no session bus, so no Secret Service.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillet-test-bus", 1);
    auto keyring = platform::make_secret_service_keyring();
    auto stored = store_ai_key(*keyring, EndpointProvider::OpenAi, "sk-not-stored");
    ASSERT_FALSE(stored);
    EXPECT_TRUE(stored.error().starts_with(
        "Cannot access the system keyring: the Secret Service is not available in this session"))
        << stored.error();
    EXPECT_EQ(stored.error().find("sk-not-stored"), std::string::npos);
    auto read = read_ai_key(*keyring, EndpointProvider::OpenAi);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().starts_with("Cannot access the system keyring: ")) << read.error();
    EXPECT_FALSE(has_ai_key(*keyring, EndpointProvider::OpenAi));
    auto listed = keyring->stored_users(AI_KEY_SERVICE);
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().starts_with("the Secret Service is not available"))
        << listed.error();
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
