// The library snapshot and its key flags: the parts and their order, a bad template row that
// fails the whole snapshot, and hasKey recomputed from the keyring rather than trusted.
#include "workspace/library.h"

#include <gtest/gtest.h>

#include "ai/api_keys.h"
#include "ai/key_flags.h"
#include "ai/memory_keyring.h"
#include "settings/settings_save.h"
#include "support/workspace_fixture.h"
#include "workspace/settings_store.h"
#include "workspace/workspace_db.h"

namespace quillet {
namespace {

using LibraryTest = testing::WorkspaceFixture;

TEST_F(LibraryTest, AnEmptyLibraryHoldsTheDefaultTemplateAndSettings) {
    auto snapshot = load_library(workspace());
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_TRUE(snapshot->sources.empty());
    EXPECT_TRUE(snapshot->projects.empty());
    ASSERT_EQ(snapshot->templates.size(), 1u);
    EXPECT_EQ(snapshot->templates[0].id, "default");
    EXPECT_FALSE(snapshot->settings.onboarding_completed);
    EXPECT_EQ(snapshot->settings.ai_providers.size(), 10u);
    EXPECT_EQ(snapshot->index_status, IndexStatus{});
    std::string text = json::write_json(*snapshot);
    EXPECT_TRUE(
        text.starts_with("{\"sources\":[],\"projects\":[],\"templates\":[{\"id\":"
                         "\"default\""))
        << text;
    EXPECT_NE(text.find(",\"indexStatus\":{\"running\":false,\"files\":0,\"projects\":0,"
                        "\"lastIndexed\":0,\"message\":\"\"}}"),
              std::string::npos);
}

TEST_F(LibraryTest, OrdersTemplatesAndHidesProjectsOfDisconnectedSources) {
    for (const char* id : {"b", "a"}) {
        exec(std::string("INSERT INTO templates(id,json) VALUES('") + id + "','{\"id\":\"" + id +
             "\",\"name\":\"T\",\"directories\":[],\"files\":[]}')");
    }
    auto source = add_source("s1", "/data/projects");
    auto off = add_source("s2", "/data/off");
    add_project("p1", source, "one");
    add_project("p2", off, "two");
    set_connected("s2", false);

    auto snapshot = load_library(workspace());
    ASSERT_TRUE(snapshot) << snapshot.error();
    ASSERT_EQ(snapshot->templates.size(), 3u);
    EXPECT_EQ(snapshot->templates[0].id, "default");
    EXPECT_EQ(snapshot->templates[1].id, "a");
    EXPECT_EQ(snapshot->templates[2].id, "b");
    EXPECT_EQ(snapshot->sources.size(), 2u);
    ASSERT_EQ(snapshot->projects.size(), 1u);
    EXPECT_EQ(snapshot->projects[0].id, "p1");
    // A source exists but the database was created with the onboarding row: still not onboarded.
    EXPECT_FALSE(snapshot->settings.onboarding_completed);
}

TEST_F(LibraryTest, ABadTemplateRowFailsTheSnapshot) {
    exec("INSERT INTO templates(id,json) VALUES('x','{\"id\":\"x\"}')");
    auto snapshot = load_library(workspace());
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), json::read_json<Template>("{\"id\":\"x\"}").error());
}

TEST_F(LibraryTest, StoredPartsAreReadAgainAfterAnyWriteAndSharedOtherwise) {
    auto source = add_source("s1", "/data/projects");
    add_project("p1", source, "one");
    auto first = load_stored_library(workspace());
    ASSERT_TRUE(first) << first.error();
    auto again = load_stored_library(workspace());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(first->get(), again->get());

    // A write through the main connection.
    add_project("p2", source, "two");
    auto after_own = load_stored_library(workspace());
    ASSERT_TRUE(after_own) << after_own.error();
    EXPECT_EQ((*after_own)->projects.size(), 2u);

    // A write through a connection of its own, as the index pass and other processes write.
    auto other =
        sqlite::Connection::open((data_folder() / std::string(WORKSPACE_DATABASE_NAME)).string(),
                                 sqlite::OpenMode::ReadWrite);
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(other->execute("UPDATE sources SET connected=0 WHERE id='s1'"));
    auto after_other = load_stored_library(workspace());
    ASSERT_TRUE(after_other) << after_other.error();
    EXPECT_TRUE((*after_other)->projects.empty());

    // A failed read is not kept: the next read fails the same way, then recovers with the row.
    exec("INSERT INTO templates(id,json) VALUES('x','{\"id\":\"x\"}')");
    EXPECT_FALSE(load_library(workspace()));
    EXPECT_FALSE(load_library(workspace()));
    exec("DELETE FROM templates WHERE id='x'");
    EXPECT_TRUE(load_library(workspace()));
}

TEST_F(LibraryTest, KeyFlagsComeFromTheKeyringNotFromStorage) {
    Settings settings = default_settings();
    normalize_ai_endpoint_list(settings);
    for (auto& entry : settings.ai_providers)
        entry.has_key = true;  // as if an older build had stored the flags
    ASSERT_TRUE(check_and_save_settings(workspace(), settings));

    MemoryKeyring keyring;
    ASSERT_TRUE(store_ai_key(keyring, EndpointProvider::Groq, "gsk-1"));
    keyring.put(std::string(LEGACY_AI_KEY_SERVICE), "ai-api-key", "legacy");
    keyring.fail_on(MemoryKeyring::Operation::Read, std::string(AI_KEY_SERVICE),
                    "ai-api-key-mistral", "locked");

    auto snapshot = load_library(workspace());
    ASSERT_TRUE(snapshot) << snapshot.error();
    auto refreshed = refresh_snapshot_key_flags(*snapshot, keyring);
    for (const auto& entry : refreshed.settings.ai_providers) {
        bool expected =
            entry.provider == EndpointProvider::Groq || entry.provider == EndpointProvider::Local;
        EXPECT_EQ(entry.has_key, expected) << json::write_json(entry.provider);
    }
    EXPECT_TRUE(refreshed.settings.ai_has_key);
    EXPECT_EQ(refreshed.sources, snapshot->sources);

    // Removing the key shows in the next snapshot although the stored flags still say true.
    ASSERT_TRUE(store_ai_key(keyring, EndpointProvider::Local, ""));
    auto again = refresh_snapshot_key_flags(*load_library(workspace()), keyring);
    EXPECT_FALSE(again.settings.ai_has_key);
    EXPECT_FALSE(again.settings.ai_providers[0].has_key);
}

// The flags are asked for every few seconds: a keyring holding no credential is listed, not read
// provider by provider, and the flags stay right whether or not the keyring can list.
TEST_F(LibraryTest, KeyFlagsReadOnlyTheProvidersThatHoldACredential) {
    MemoryKeyring keyring;
    Settings settings = default_settings();
    refresh_provider_key_flags(settings, keyring);
    EXPECT_EQ(keyring.read_count(), 0u);
    EXPECT_FALSE(settings.ai_has_key);

    ASSERT_TRUE(store_ai_key(keyring, EndpointProvider::Groq, "gsk-1"));
    keyring.put(std::string(LEGACY_AI_KEY_SERVICE), ai_key_user(EndpointProvider::Local), "old");
    keyring.put(std::string(AI_KEY_SERVICE), ai_key_user(EndpointProvider::OpenAi), "");
    for (bool lists : {true, false}) {
        if (!lists)
            keyring.fail_on(MemoryKeyring::Operation::List, std::string(AI_KEY_SERVICE), "",
                            "listing refused");
        Settings flagged = default_settings();
        refresh_provider_key_flags(flagged, keyring);
        for (const auto& entry : flagged.ai_providers) {
            bool expected = entry.provider == EndpointProvider::Groq ||
                            entry.provider == EndpointProvider::Local;
            EXPECT_EQ(entry.has_key, expected) << lists << " " << ai_key_user(entry.provider);
        }
        // The legacy key was carried over by the read that found it.
        EXPECT_EQ(keyring.get(std::string(AI_KEY_SERVICE), ai_key_user(EndpointProvider::Local)),
                  "old");
    }
}

}  // namespace
}  // namespace quillet
