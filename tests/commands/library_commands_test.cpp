// The library, label, index status and API key commands through the program's command table,
// on a real workspace in a temporary folder and the scripted keyring: JSON in, JSON or the
// user's sentence out.
#include <gtest/gtest.h>

#include "ai/api_keys.h"
#include "ai/memory_keyring.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "support/temp_folder.h"

namespace quillet::commands {
namespace {

// Each test gets its own workspace in a temporary folder and an empty in-memory keyring, which the
// fixture also installs as the application's keyring. run sends a command name and JSON text
// through the command table, and the reply's text is either the JSON result or the error sentence,
// with ok() telling which. exec writes rows directly, so a test can start from stored state, even
// malformed state. TearDown takes the keyring out again, since the setter works outside the
// fixture and would carry it into the next test.
class LibraryCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto workspace = open_workspace(m_folder.path());
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the value() below is
        // only reached with an open workspace.
        ASSERT_TRUE(workspace) << workspace.error();
        m_environment.state =
            std::make_shared<runtime::AppState>(std::move(workspace).value(), nullptr, "");
        m_keyring = std::make_shared<MemoryKeyring>();
        set_app_keyring(m_keyring);
    }
    void TearDown() override { set_app_keyring(nullptr); }

    CommandReply run(const std::string& name, const std::string& arguments) {
        return testing::call(command_table(), m_environment, name, arguments);
    }

    // Returns void because ASSERT needs it. A failure leaves only this helper, and the test goes
    // on. The database handle is local, so it is released before the command under test asks for
    // it.
    void exec(const std::string& sql) {
        auto database = lock_database(*m_environment.state->workspace);
        ASSERT_TRUE(database);
        ASSERT_TRUE((*database)->execute(sql));
    }

    quillet::testing::TempFolder m_folder;
    CommandEnvironment m_environment;
    std::shared_ptr<MemoryKeyring> m_keyring;
};

TEST_F(LibraryCommandsTest, BootstrapReturnsTheSnapshotWithKeyFlagsFromTheKeyring) {
    // The account name ends in the provider, so this one key must set the flag of Groq and leave
    // the other entries without one.
    m_keyring->put(std::string(AI_KEY_SERVICE), "ai-api-key-groq", "gsk");
    auto reply = run("bootstrap", "{\"state\":{\"x\":1}}");
    ASSERT_TRUE(reply.ok()) << reply.text;
    EXPECT_TRUE(
        reply.text.starts_with("{\"sources\":[],\"projects\":[],\"templates\":[{\"id\":"
                               "\"default\",\"name\":\"Standard project\""))
        << reply.text;
    // A stored key does not switch a provider on: Groq has one here and is still reported as not
    // enabled.
    EXPECT_NE(reply.text.find("{\"provider\":\"groq\",\"enabled\":false,\"baseUrl\":"),
              std::string::npos);
    auto snapshot = json::read_json<LibrarySnapshot>(reply.text);
    ASSERT_TRUE(snapshot) << snapshot.error();
    for (const auto& entry : snapshot->settings.ai_providers)
        EXPECT_EQ(entry.has_key, entry.provider == EndpointProvider::Groq);
    // bootstrap writes nothing: the settings row is still absent.
    auto database = lock_database(*m_environment.state->workspace);
    ASSERT_TRUE(database);
    // The outer dereference opens the query's result. The inner optional is empty when no row
    // matches.
    EXPECT_EQ(*(*database)->query_text("SELECT value FROM kv WHERE key='settings'"), std::nullopt);
}

TEST_F(LibraryCommandsTest, BootstrapFailsWithTheReadersTextForABadTemplate) {
    // An array is valid JSON but not a template, so the row can be stored and fails only when it
    // is read.
    exec("INSERT INTO templates(id,json) VALUES('x','[]')");
    auto reply = run("bootstrap", "{}");
    ASSERT_FALSE(reply.ok());
    // The expected sentence comes from the same reader, so this checks that the command passes it
    // on unchanged, whatever its wording.
    EXPECT_EQ(reply.text, json::read_json<Template>("[]").error());
}

TEST_F(LibraryCommandsTest, UpdateAndTouchProject) {
    exec(
        "INSERT INTO sources(id,path,json) VALUES('s1','/data/work','{\"id\":\"s1\",\"path\":"
        "\"/data/work\",\"name\":\"work\",\"available\":true,\"connected\":true}');"
        "INSERT INTO projects(id,source_id,path,json) VALUES('p1','s1','/data/projects/alpha',"
        "'{\"id\":\"p1\",\"sourceId\":\"s1\",\"path\":\"/data/projects/alpha\",\"name\":\"alpha\","
        "\"alias\":\"\",\"client\":\"\",\"tags\":[],\"color\":\"#a7b4d5\",\"pinned\":false,"
        "\"hidden\":false,\"lastOpened\":0,\"modifiedAt\":0,\"available\":true}')");
    // The alias loses its outer spaces, the blank tag is dropped and a null colour keeps the
    // stored one. Fields absent from the patch, such as client, stay as they were.
    auto updated = run("update_project",
                       "{\"id\":\"p1\",\"patch\":{\"alias\":\" Site \",\"color\":null,"
                       "\"tags\":[\"x\",\" \"],\"pinned\":true}}");
    ASSERT_TRUE(updated.ok()) << updated.text;
    EXPECT_EQ(
        updated.text,
        "{\"id\":\"p1\",\"sourceId\":\"s1\",\"path\":\"/data/projects/alpha\",\"name\":\"alpha\","
        "\"alias\":\"Site\",\"client\":\"\",\"tags\":[\"x\"],\"color\":\"#a7b4d5\","
        "\"pinned\":true,\"hidden\":false,\"lastOpened\":0,\"modifiedAt\":0,"
        "\"available\":true}");

    // The three-digit short form is refused; the stored colour has six digits.
    auto refused = run("update_project", "{\"id\":\"p1\",\"patch\":{\"color\":\"#abc\"}}");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.text, "Choose a valid hexadecimal colour.");

    auto missing = run("update_project", "{\"id\":\"p1\"}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.text, missing_argument_error("update_project", "patch"));

    auto touched = run("touch_project", "{\"id\":\"p1\"}");
    ASSERT_TRUE(touched.ok()) << touched.text;
    // The row started at 0 and update_project left it there, so a different number can only come
    // from touch_project.
    EXPECT_EQ(touched.text.find("\"lastOpened\":0,"), std::string::npos);

    auto unknown = run("touch_project", "{\"id\":\"nope\"}");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.text, "Project not found. Refresh your library.");
}

TEST_F(LibraryCommandsTest, IndexStatusReturnsTheLiveStatus) {
    auto reply = run("index_status", "{}");
    ASSERT_TRUE(reply.ok()) << reply.text;
    EXPECT_EQ(reply.text,
              "{\"running\":false,\"files\":0,\"projects\":0,\"lastIndexed\":0,\"message\":\"\"}");
}

TEST_F(LibraryCommandsTest, SaveAiKeyStoresTrimmedAndRefusesAgentProviders) {
    auto saved = run("save_ai_key", "{\"provider\":\"openai\",\"key\":\"  sk-1  \"}");
    ASSERT_TRUE(saved.ok()) << saved.text;
    EXPECT_EQ(saved.text, "null");
    EXPECT_EQ(m_keyring->get(std::string(AI_KEY_SERVICE), "ai-api-key-openai"), "sk-1");

    auto agent = run("save_ai_key", "{\"provider\":\"codex\",\"key\":\"x\"}");
    ASSERT_FALSE(agent.ok());
    EXPECT_TRUE(agent.text.starts_with("Invalid argument \"provider\" for command save_ai_key: "))
        << agent.text;
    // The refused call stored nothing: the one entry is still the key saved for openai.
    EXPECT_EQ(m_keyring->size(), 1u);

    // The doubled backslash reaches the command as a JSON escape, so the key arrives with a line
    // break in it. One sentence covers both the line rule and the size rule.
    auto too_long = run("save_ai_key", "{\"provider\":\"openai\",\"key\":\"a\\nb\"}");
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.text, "API key must be a single line under 8 KiB.");

    // Saving an empty key removes the stored entry instead of keeping an empty one.
    ASSERT_TRUE(run("save_ai_key", "{\"provider\":\"openai\",\"key\":\"\"}").ok());
    EXPECT_EQ(m_keyring->size(), 0u);
}

}  // namespace
}  // namespace quillet::commands
