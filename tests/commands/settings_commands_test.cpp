// save_settings through the command table on a real workspace and the scripted keyring: the
// returned flags come from the keyring, a reconciliation is requested only when the indexing
// rules changed, and a failed save stores nothing.
#include <gtest/gtest.h>

#include "ai/api_keys.h"
#include "ai/memory_keyring.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "support/temp_folder.h"
#include "workspace/settings_store.h"

namespace quillet::commands {
namespace {

// Sends settings through the save_settings entry of the command table and checks three effects:
// the reply, the stored kv row and the reconciliation flag. SetUp builds the application state
// over a workspace in a temporary folder and installs an in-memory keyring for the whole process,
// which TearDown removes again. The tests read the row directly from the database, so they see
// what was written and not only what the command answered. The reconciliation flag is shared by
// successive saves and has to be cleared between the steps of a test.
class SaveSettingsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto workspace = open_workspace(m_folder.path());
        ASSERT_TRUE(workspace) << workspace.error();
        auto state = std::make_shared<runtime::AppState>(std::move(workspace).value(), nullptr, "");
        // A loop counts as running, so a request only raises `reconcile_requested` and no
        // index pass starts underneath the test.
        state->reconcile_running = std::make_shared<std::atomic<bool>>(true);
        m_environment.state = state;
        m_keyring = std::make_shared<MemoryKeyring>();
        set_app_keyring(m_keyring);
    }
    void TearDown() override { set_app_keyring(nullptr); }

    // Wraps the record as the "settings" argument, the key whose absence the last test checks.
    CommandReply save(const Settings& settings) {
        return testing::call(command_table(), m_environment, "save_settings",
                             "{\"settings\":" + json::write_json(settings) + "}");
    }

    std::string stored_row() {
        auto database = lock_database(*m_environment.state->workspace);
        EXPECT_TRUE(database);
        auto row = (*database)->query_text("SELECT value FROM kv WHERE key='settings'");
        return row && row->has_value() ? **row : "<none>";
    }

    // Reads and clears the flag in one step, so each call reports just the saves since the
    // previous call.
    bool requested() { return m_environment.state->reconcile_requested->exchange(false); }

    static Settings valid_settings() {
        Settings settings = default_settings();
        normalize_ai_endpoint_list(settings);
        return settings;
    }

    quillet::testing::TempFolder m_folder;
    CommandEnvironment m_environment;
    std::shared_ptr<MemoryKeyring> m_keyring;
};

TEST_F(SaveSettingsCommandTest, ReturnsKeyFlagsFromTheKeyringAndStoresNone) {
    m_keyring->put(std::string(AI_KEY_SERVICE), "ai-api-key-mistral", "m-key");
    Settings settings = valid_settings();
    // The submitted flags are wrong on purpose: they claim a key for OpenAi, while the keyring
    // holds one for Mistral. Both the reply and the stored row must follow the keyring.
    for (auto& entry : settings.ai_providers)
        entry.has_key = entry.provider == EndpointProvider::OpenAi;
    auto reply = save(settings);
    ASSERT_TRUE(reply.ok()) << reply.text;
    auto returned = json::read_json<Settings>(reply.text);
    ASSERT_TRUE(returned) << returned.error();
    for (const auto& entry : returned->ai_providers)
        EXPECT_EQ(entry.has_key, entry.provider == EndpointProvider::Mistral);
    auto stored = json::read_json<Settings>(stored_row());
    ASSERT_TRUE(stored);
    for (const auto& entry : stored->ai_providers)
        EXPECT_EQ(entry.has_key, entry.provider == EndpointProvider::Mistral);
}

TEST_F(SaveSettingsCommandTest, RequestsAReconciliationOnlyWhenIndexingChanged) {
    Settings settings = valid_settings();
    ASSERT_TRUE(save(settings).ok());
    requested();  // the first save compares against the defaults

    settings.files.editor_font_size = 20;
    ASSERT_TRUE(save(settings).ok());
    EXPECT_FALSE(requested());

    settings.indexing.follow_gitignore = !settings.indexing.follow_gitignore;
    ASSERT_TRUE(save(settings).ok());
    EXPECT_TRUE(requested());

    // Order matters in the pattern list: {"a","b"} followed by {"b","a"} counts as a change, and
    // saving {"b","a"} a second time does not.
    settings.indexing.folder_patterns = {"a", "b"};
    ASSERT_TRUE(save(settings).ok());
    EXPECT_TRUE(requested());
    settings.indexing.folder_patterns = {"b", "a"};
    ASSERT_TRUE(save(settings).ok());
    EXPECT_TRUE(requested());
    ASSERT_TRUE(save(settings).ok());
    EXPECT_FALSE(requested());
}

TEST_F(SaveSettingsCommandTest, FailuresStoreNothingAndRequestNothing) {
    Settings settings = valid_settings();
    ASSERT_TRUE(save(settings).ok());
    requested();
    std::string before = stored_row();

    Settings refused = settings;
    // This change alone would request a reconciliation, so the unchanged flag shows that the
    // duplicate provider stopped the save before that step.
    refused.indexing.follow_gitignore = !refused.indexing.follow_gitignore;
    refused.ai_providers.push_back(refused.ai_providers[0]);
    auto reply = save(refused);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.text, "AI providers must be unique.");
    EXPECT_EQ(stored_row(), before);
    EXPECT_FALSE(requested());

    // Stored text that is not a valid record fails the read step with the reader's text.
    {
        auto database = lock_database(*m_environment.state->workspace);
        ASSERT_TRUE(database);
        ASSERT_TRUE((*database)->run("UPDATE kv SET value='{' WHERE key='settings'"));
    }
    // The submitted settings are valid; the save fails because the existing row cannot be read,
    // and it leaves that row as it was.
    auto broken = save(settings);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.text, json::read_json<Settings>("{").error());
    EXPECT_EQ(stored_row(), "{");

    auto missing = testing::call(command_table(), m_environment, "save_settings", "{}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.text, missing_argument_error("save_settings", "settings"));
}

}  // namespace
}  // namespace quillet::commands
