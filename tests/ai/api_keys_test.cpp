// API keys on the scripted keyring: trimming, limits, deletion of both copies, the carry-over
// from the legacy service, a session without any keyring, and the failure sentences, none of
// which may contain the key.
#include "ai/api_keys.h"

#include <gtest/gtest.h>

#include "ai/memory_keyring.h"

namespace quillet {
namespace {

// Both services use the same user names, so one provider can have an entry in each. Saving writes
// to CURRENT alone.
const std::string CURRENT(AI_KEY_SERVICE);
const std::string LEGACY(LEGACY_AI_KEY_SERVICE);

// The local provider has the bare name, while the others checked here add a suffix of their own.
TEST(AiKeyUser, NamesEveryEndpointProvider) {
    EXPECT_EQ(ai_key_user(EndpointProvider::Local), "ai-api-key");
    EXPECT_EQ(ai_key_user(EndpointProvider::OpenAi), "ai-api-key-openai");
    EXPECT_EQ(ai_key_user(EndpointProvider::OpenRouter), "ai-api-key-openrouter");
    EXPECT_EQ(ai_key_user(EndpointProvider::DeepSeek), "ai-api-key-deepseek");
    EXPECT_EQ(ai_key_user(EndpointProvider::Custom), "ai-api-key-custom");
}

TEST(StoreAiKey, TrimsLimitsAndDeletes) {
    MemoryKeyring keyring;
    ASSERT_TRUE(store_ai_key(keyring, EndpointProvider::OpenAi, "  sk-one \t"));
    EXPECT_EQ(keyring.get(CURRENT, "ai-api-key-openai"), "sk-one");
    // A new key goes to the current service only.
    EXPECT_FALSE(keyring.get(LEGACY, "ai-api-key-openai"));

    const std::string too_long = "API key must be a single line under 8 KiB.";
    struct Case {
        std::string key;
        std::string error;  // empty: accepted
    };
    // The checks look at the key before it is trimmed. 8192 bytes followed by a space is 8193 and
    // refused, although trimming would bring it back to 8192, and the newline at the end of
    // "sk-two" is refused rather than trimmed away. The strings with U+0000 need an explicit
    // length, or they would end at that byte.
    const Case cases[] = {
        {std::string(8192, 'k'), ""},
        {" " + std::string(8190, 'k') + " ", ""},
        {std::string(8193, 'k'), too_long},
        {std::string(8192, 'k') + " ", too_long},
        {"sk-two\n", too_long},
        {"sk\rtwo", too_long},
        // Regression: a key of U+0000 was stored.
        {std::string("\0", 1), too_long},
        {std::string("sk-\0two", 7), too_long},
    };
    // These cases use Groq, so the OpenAi key stored above is still there for the deletion below.
    for (const auto& test_case : cases) {
        auto stored = store_ai_key(keyring, EndpointProvider::Groq, test_case.key);
        if (test_case.error.empty()) {
            EXPECT_TRUE(stored) << stored.error();
        } else {
            ASSERT_FALSE(stored);
            EXPECT_EQ(stored.error(), test_case.error);
        }
    }

    // A blank key deletes; deleting what is not there succeeds.
    ASSERT_TRUE(store_ai_key(keyring, EndpointProvider::OpenAi, "   "));
    EXPECT_FALSE(keyring.get(CURRENT, "ai-api-key-openai"));
    // Nothing was ever stored for Mistral, so both services are without an entry.
    EXPECT_TRUE(store_ai_key(keyring, EndpointProvider::Mistral, ""));
}

TEST(ReadAiKey, CarriesALegacyKeyOverAndClearingRemovesBoth) {
    MemoryKeyring keyring;
    keyring.put(LEGACY, "ai-api-key", "legacy-key");
    auto key = read_ai_key(keyring, EndpointProvider::Local);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(*key, "legacy-key");
    // Reading has a side effect: the key found under the legacy service is copied to the current
    // one. The legacy entry stays where it is.
    EXPECT_EQ(keyring.get(CURRENT, "ai-api-key"), "legacy-key");
    EXPECT_EQ(keyring.get(LEGACY, "ai-api-key"), "legacy-key");

    ASSERT_TRUE(store_ai_key(keyring, EndpointProvider::Local, ""));
    // Both copies must go. If the legacy one were left, the next read would carry it over again
    // and the cleared key would return.
    EXPECT_EQ(keyring.size(), 0u);
    EXPECT_FALSE(has_ai_key(keyring, EndpointProvider::Local));
}

TEST(ReadAiKey, EmptyCurrentSecretFallsBackToLegacy) {
    MemoryKeyring keyring;
    keyring.put(CURRENT, "ai-api-key-gemini", "");
    // The outer result is a success that holds no key, which is different from a failed read.
    EXPECT_EQ(*read_ai_key(keyring, EndpointProvider::Gemini), std::nullopt);
    keyring.put(LEGACY, "ai-api-key-gemini", "g-key");
    EXPECT_EQ(*read_ai_key(keyring, EndpointProvider::Gemini), "g-key");
    // The carry-over replaces the empty entry that was there before.
    EXPECT_EQ(keyring.get(CURRENT, "ai-api-key-gemini"), "g-key");
    // An empty legacy secret is no key either.
    keyring.put(LEGACY, "ai-api-key-groq", "");
    EXPECT_EQ(*read_ai_key(keyring, EndpointProvider::Groq), std::nullopt);
}

TEST(ReadAiKey, IgnoresAFailedCarryOver) {
    MemoryKeyring keyring;
    keyring.put(LEGACY, "ai-api-key-ollama", "o-key");
    // Only writing to the current service fails; both reads still work.
    keyring.fail_on(MemoryKeyring::Operation::Write, CURRENT, "", "write refused");
    // The caller gets the key even though the copy could not be made. The next read can try again,
    // since the legacy entry is still the source.
    EXPECT_EQ(*read_ai_key(keyring, EndpointProvider::Ollama), "o-key");
    EXPECT_FALSE(keyring.get(CURRENT, "ai-api-key-ollama"));
}

TEST(AiKeys, ReportKeyringFailuresWithTheirSentences) {
    using Operation = MemoryKeyring::Operation;
    struct Case {
        Operation operation;
        std::string service;
        // The enum has no name of its own; its values are reached through the struct, as in
        // Case::Store.
        enum { Store, Delete, Read } call;
        std::string expected;
    };
    // Each row breaks one operation on one service. Deleting and reading touch both services, so
    // they have rows for LEGACY too, whereas storing is only tried against CURRENT.
    const Case cases[] = {
        {Operation::Open, CURRENT, Case::Store, "Cannot access the system keyring: boom"},
        {Operation::Open, LEGACY, Case::Delete, "Cannot access the system keyring: boom"},
        {Operation::Open, LEGACY, Case::Read, "Cannot access the system keyring: boom"},
        {Operation::Write, CURRENT, Case::Store, "Cannot save API key in the system keyring: boom"},
        {Operation::Delete, CURRENT, Case::Delete, "Cannot remove API key: boom"},
        {Operation::Delete, LEGACY, Case::Delete, "Cannot remove API key: boom"},
        {Operation::Read, CURRENT, Case::Read, "Cannot read API key from the system keyring: boom"},
        {Operation::Read, LEGACY, Case::Read, "Cannot read API key from the system keyring: boom"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.expected + " / " + test_case.service);
        MemoryKeyring keyring;
        keyring.put(CURRENT, "ai-api-key-custom", "secret-value");
        keyring.put(LEGACY, "ai-api-key-custom", "secret-value");
        // A read stops at a current key that is not empty. Emptying it makes the read go on to
        // LEGACY, which the rows with a failing legacy service need.
        if (test_case.call == Case::Read)
            keyring.put(CURRENT, "ai-api-key-custom", "");
        // Set only after the entries are in place, so that the failure meets the call under test.
        keyring.fail_on(test_case.operation, test_case.service, "", "boom");
        std::string error;
        if (test_case.call == Case::Read) {
            auto read = read_ai_key(keyring, EndpointProvider::Custom);
            ASSERT_FALSE(read);
            error = read.error();
        } else {
            // The single space is a blank key and so takes the deletion path.
            auto stored = store_ai_key(keyring, EndpointProvider::Custom,
                                       test_case.call == Case::Store ? "new-value" : " ");
            ASSERT_FALSE(stored);
            error = stored.error();
        }
        EXPECT_EQ(error, test_case.expected);
        // The sentence must show neither the stored key nor the one being saved.
        EXPECT_EQ(error.find("secret-value"), std::string::npos);
        EXPECT_EQ(error.find("new-value"), std::string::npos);
    }
}

TEST(StoreAiKey, FailedCurrentDeletionLeavesTheLegacyKey) {
    MemoryKeyring keyring;
    keyring.put(CURRENT, "ai-api-key-unsloth", "a");
    keyring.put(LEGACY, "ai-api-key-unsloth", "b");
    keyring.fail_on(MemoryKeyring::Operation::Delete, CURRENT, "", "locked");
    ASSERT_FALSE(store_ai_key(keyring, EndpointProvider::Unsloth, ""));
    // The current copy is deleted first, and its failure ends the call before the legacy copy is
    // touched.
    EXPECT_EQ(keyring.get(LEGACY, "ai-api-key-unsloth"), "b");
}

TEST(ReadAiKey, ASessionWithoutAKeyringHoldsNoKeyWhileSavingStillFails) {
    MemoryKeyring keyring;
    keyring.set_presence(StorePresence::Absent);
    const std::string sentence =
        "Cannot access the system keyring: the Secret Service is not available in this session "
        "(scripted)";

    auto read = read_ai_key(keyring, EndpointProvider::Local);
    // An absent keyring counts as holding no key, so reading succeeds. This differs from a keyring
    // that is present but fails to open, which is an error in the table above.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, std::nullopt);
    EXPECT_FALSE(has_ai_key(keyring, EndpointProvider::OpenAi));

    auto stored = store_ai_key(keyring, EndpointProvider::OpenAi, "sk-nowhere");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), sentence);
    // Clearing fails like saving does, so the caller is not told that a key was removed when no
    // keyring could be reached.
    auto cleared = store_ai_key(keyring, EndpointProvider::OpenAi, " ");
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), sentence);
}

}  // namespace
}  // namespace quillet
