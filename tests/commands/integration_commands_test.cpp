// The integration commands through the command table, on a real workspace and real settings
// files: the id, name, version and size rules of saving, the list order, damaged rows, loading
// and opening a workspace's projects, and the configuration file picker.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>

#include "base/json_codec.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "integrations/cursor_dashboard.h"
#include "integrations/integration_store.h"
#include "records/integration.h"
#include "support/app_state.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"
#include "workspace/kv_store.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// Drives the integration commands against a workspace database, a settings file in a temporary
// folder and a shell that records instead of acting. Tests save records through the command or put
// rows straight into the kv table, then compare reply texts, stored rows or what the shell was
// asked to do. Rows written directly bypass the rules of saving, which is how damaged or outdated
// records reach the commands that read them. Saved records hold only the path of the settings
// file, so its content at load time decides which projects a workspace shows.
constexpr std::string_view ID_A = "6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f";
constexpr std::string_view ID_B = "0b7e4a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d";

// Records what the commands open and answers file pickers from a queue.
class IntegrationShell : public runtime::ShellApp, public runtime::Dialogs, public DefaultOpener {
public:
    void emit(std::string_view, std::string) override {}
    runtime::WindowHandle window(std::string_view) override { return nullptr; }
    // The shell is its own dialog provider and opener, so a test scripts and inspects one object.
    runtime::Dialogs& dialogs() override { return *this; }
    DefaultOpener& opener() override { return *this; }

    // Reports success without opening anything and keeps the target exactly as passed, so a test
    // can compare the path text.
    Result<void> open(const std::string& target) override {
        std::lock_guard lock(mutex);
        opened.push_back(target);
        return {};
    }
    std::optional<std::string> choose_directory(const std::string&) override {
        return std::nullopt;
    }
    // The picker is recorded before the queue is looked at, so one without a scripted answer still
    // counts. An empty queue acts like a user who cancelled; a queued nullopt does the same but
    // uses up an entry.
    std::optional<std::string> choose_file(const std::string& title,
                                           const runtime::FileTypeFilter& filter) override {
        std::lock_guard lock(mutex);
        pickers.push_back(title + " | " + filter.name + ":" + json::write_json(filter.extensions));
        if (answers.empty())
            return std::nullopt;
        // Copied out first, because pop_front destroys the element that front refers to.
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    runtime::ConfirmAnswer confirm(const std::string&, const std::string&,
                                   runtime::ConfirmButtons) override {
        return runtime::ConfirmAnswer::Cancel;
    }

    // Guards the lists while a command uses the shell. Tests read them without the lock, so they
    // do that only after the call has returned.
    std::mutex mutex;
    std::vector<std::string> opened;
    std::vector<std::string> pickers;
    std::deque<std::optional<std::string>> answers;
};

class IntegrationCommands : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        testing::WorkspaceFixture::SetUp();
        m_state = quillet::testing::app_state_over(workspace());
        // Opened folders are compared as text with paths under this root. If the temporary folder
        // lay behind a symbolic link, an unresolved root would differ from the canonical path that
        // the command opens.
        m_root = fs::canonical(m_disk.path());
        // Starts with a settings file that exists but lists no projects; tests that need projects
        // overwrite it.
        settings_file("{}");
    }

    commands::CommandReply call(const std::string& name, const std::string& arguments = "{}") {
        // The environment is new for each call, but it wraps the same state and shell, so what one
        // command stores is there for the next.
        commands::CommandEnvironment environment{m_state, runtime::AppHandle(m_shell)};
        return commands::testing::call(commands::command_table(), environment, name, arguments);
    }

    // The compact record with these parts; `config` is JSON text.
    static std::string record(std::string_view id, std::string_view name, bool enabled = true,
                              std::string_view config = "", uint32_t version = 1,
                              std::string_view provider = "cursor-dashboard") {
        // The real serializer supplies the member order and spacing, so the result can be compared
        // byte for byte with replies and rows. The config is swapped in as text, which lets a test
        // pass a malformed one.
        Integration integration{
            std::string(id), std::string(provider), std::string(name), enabled, version, {}};
        // With no config the text ends in "null}", five bytes. Erasing five removes the value and
        // the closing brace, and the return line puts both back. This works only while config is
        // the last member.
        std::string text = serialize_integration(integration);
        // Replace the null config with the given text.
        text.erase(text.size() - 5);
        return text + std::string(config.empty() ? "null" : config) + "}";
    }

    // Goes through the JSON writer so that the path is escaped and the text is compact, since it
    // is used both as input and as part of the expected replies.
    std::string settings_config() const {
        return json::write_json(
            json::JsonValue::object({{"settingsPath", json::JsonValue::string(settings_path())}}));
    }

    // The config is valid here, so only the id, the name and the enabled flag can vary the
    // outcome.
    commands::CommandReply save(std::string_view id, std::string_view name, bool enabled = true) {
        return call("save_integration",
                    R"({"integration":)" + record(id, name, enabled, settings_config()) + "}");
    }

    void settings_file(const std::string& content) {
        testing::write_bytes(settings_path(), content);
    }
    std::string settings_path() const { return (m_root / "settings.json").string(); }

    // The rows stored under integration keys, as key=value lines in key order.
    std::string stored_rows() {
        auto database = lock_database(workspace());
        // Ordering by key makes the rows comparable as one text. Only the percent sign is a
        // wildcard in this pattern; the dots match themselves.
        auto statement = (*database)->prepare(
            "SELECT key || '=' || value FROM kv WHERE key LIKE 'integration.v1.%' ORDER BY key");
        std::string rows;
        // A failed prepare or step ends the loop just as the last row does, leaving the rows read
        // so far.
        while (statement && statement->step().value_or(false))
            rows += statement->column_text(0) + "\n";
        return rows;
    }

    // Writes past save_integration and its checks, and takes the value as it is. The lock ends
    // with this method, so a following command can take the database. A failed ASSERT returns from
    // this helper only, and the test itself runs on.
    void store_row(std::string_view id, const std::string& value) {
        auto database = lock_database(workspace());
        ASSERT_TRUE(database);
        ASSERT_TRUE(kv_write(*database, "integration.v1." + std::string(id), value));
    }

    // Reduces each entry to its name and the first two characters of its id, enough to tell equal
    // names apart when the ids differ at the front. A reply that cannot be parsed gives an empty
    // list.
    std::vector<std::string> listed_names() {
        auto listed = call("list_integrations");
        EXPECT_TRUE(listed.ok()) << listed.text;
        std::vector<std::string> names;
        auto integrations = json::read_json<std::vector<Integration>>(listed.text);
        for (const Integration& integration : integrations.value_or(std::vector<Integration>{}))
            names.push_back(integration.name + " " + integration.id.substr(0, 2));
        return names;
    }

    std::shared_ptr<runtime::AppState> m_state;
    // Held by its concrete type so that tests can queue answers and read the records, while the
    // commands see it through the handle.
    std::shared_ptr<IntegrationShell> m_shell = std::make_shared<IntegrationShell>();
    fs::path m_root;

private:
    testing::TempFolder m_disk;
};

TEST(ValidateIntegrationId, AcceptsTheFourUuidFormsAndKeepsTheSpelling) {
    // The forms are hyphenated, 32 bare digits, braced and with the urn prefix. Nothing is
    // normalized, so the key carries the id as typed and two spellings of one UUID give two keys.
    const std::string accepted[] = {
        "6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f",
        "6F1C2D9E-8A4B-4C3D-9E2F-1A2B3C4D5E6F",
        "6f1c2d9e8a4b4c3d9e2f1a2b3c4d5e6f",
        "{6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f}",
        "urn:uuid:6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f",
        "00000000-0000-0000-0000-000000000000",  // version and variant are not checked
    };
    // A refusal becomes the word "refused", which cannot equal a key, so the failure message shows
    // the offending id.
    for (const std::string& id : accepted)
        EXPECT_EQ(validate_integration_id(id).value_or("refused"), "integration.v1." + id) << id;
    // Most of these are one step from an accepted id: a digit too few or too many, a g, a moved
    // hyphen, a missing brace. Braces and the urn prefix go only with the hyphenated form, so 32
    // digits in braces fail although 32 digits alone pass. A leading space fails too, since ids
    // are not trimmed.
    const std::string refused[] = {
        "",
        "my integration",
        "6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6",
        "6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f0",
        "6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6g",
        "6f1c2d9e8-a4b-4c3d-9e2f-1a2b3c4d5e6f",
        "6f1c2d9e_8a4b_4c3d_9e2f_1a2b3c4d5e6f",
        "6f1c2d9e8a4b4c3d9e2f1a2b3c4d5e6",
        "{6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f",
        "(6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f)",
        "{6f1c2d9e8a4b4c3d9e2f1a2b3c4d5e6f}",
        "urn:uuid:6f1c2d9e8a4b4c3d9e2f1a2b3c4d5e6f",
        "urn:uuid:{6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f",
        "uri:uuid:6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f",
        " 6f1c2d9e-8a4b-4c3d-9e2f-1a2b3c4d5e6f",
    };
    for (const std::string& id : refused) {
        Result<std::string> key = validate_integration_id(id);
        EXPECT_EQ(key ? "accepted" : key.error(), "Invalid integration ID.") << id;
    }
}

TEST_F(IntegrationCommands, CatalogAnswersInlineWithTheOneProvider) {
    auto catalog = call("integration_catalog", R"({"ignored":true})");
    ASSERT_TRUE(catalog.ok()) << catalog.text;
    auto descriptors = json::read_json<std::vector<IntegrationProviderDescriptor>>(catalog.text);
    ASSERT_TRUE(descriptors) << descriptors.error();
    ASSERT_EQ(descriptors->size(), 1u);
    EXPECT_EQ((*descriptors)[0].id, "cursor-dashboard");
    EXPECT_EQ((*descriptors)[0].config_version, 1u);
    // The mode is looked up in the table because the reply does not show how the command was run.
    EXPECT_EQ(commands::find_command(commands::command_table(), "integration_catalog")->mode,
              commands::CommandMode::Inline);
}

TEST_F(IntegrationCommands, SaveStoresTheRecordUnderItsIdAsGiven) {
    // The name loses its outer spaces, while the braces around the id stay, in the reply as well
    // as in the key.
    auto saved = save("{" + std::string(ID_A) + "}", "  Work  ");
    ASSERT_TRUE(saved.ok()) << saved.text;
    std::string expected = record("{" + std::string(ID_A) + "}", "Work", true, settings_config());
    EXPECT_EQ(saved.text, expected);
    // Upper case is another spelling and so another record; saving again replaces the record.
    std::string upper = "6F1C2D9E-8A4B-4C3D-9E2F-1A2B3C4D5E6F";
    ASSERT_TRUE(save(upper, "Upper").ok());
    ASSERT_TRUE(save(upper, "Upper again", false).ok());
    // Three saves leave two rows, because the second save of the upper-case id replaced the first.
    // That row comes first since "6" sorts before "{".
    EXPECT_EQ(stored_rows(), "integration.v1." + upper + "=" +
                                 record(upper, "Upper again", false, settings_config()) +
                                 "\nintegration.v1.{" + std::string(ID_A) + "}=" + expected + "\n");
    // The array form of the record is read too; the answer is the stored object form.
    auto positional = call("save_integration", R"({"integration":[")" + std::string(ID_B) +
                                                   R"(","cursor-dashboard"," Array ",true,1,)" +
                                                   settings_config() + "]}");
    // The six values are read by position: id, provider, name, enabled, version and config. The
    // name is trimmed in this form as well.
    EXPECT_EQ(positional.text, record(ID_B, "Array", true, settings_config()));
}

TEST_F(IntegrationCommands, SaveRefusalsWriteNothing) {
    std::string config = settings_config();
    std::string id(ID_A);
    // 160 characters of three bytes each make 480 bytes, so a limit that counted characters would
    // wrongly accept this name.
    const std::string three_bytes_160 = [] {
        std::string name;
        for (int i = 0; i < 160; ++i)
            name += "\xE2\x82\xAC";
        return name;
    }();
    struct Case {
        std::string record;
        std::string expected;
    };
    // Apart from the last two, each case breaks a single rule. The name of U+3000 and a tab shows
    // that trimming goes beyond ASCII spaces. Provider ids are compared with case, and versions 0
    // and 2 lie on either side of the supported 1.
    const Case cases[] = {
        {record("work", "Work", true, config), "Invalid integration ID."},
        {record(id, "   ", true, config), "Give this integration a name of up to 160 bytes."},
        {record(id, "\xE3\x80\x80\t", true, config),
         "Give this integration a name of up to 160 bytes."},
        {record(id, three_bytes_160, true, config),
         "Give this integration a name of up to 160 bytes."},
        {record(id, std::string(161, 'n'), true, config),
         "Give this integration a name of up to 160 bytes."},
        {record(id, "Work", true, config, 1, "Cursor-Dashboard"),
         "This integration provider is not installed. You can remove its saved connection."},
        {record(id, "Work", true, config, 2),
         "This integration configuration version is not supported."},
        {record(id, "Work", true, config, 0),
         "This integration configuration version is not supported."},
        {record(id, "Work", true, R"(["/x"])"), "Choose a Cursor settings.json file."},
        {record(id, "Work", true, R"({"settingsPath":"x.json"})"),
         "The settings file must use an absolute path."},
        // The id is checked before the name, the name before the provider.
        {record("work", "   ", true, config, 1, "other"), "Invalid integration ID."},
        {record(id, "   ", true, config, 1, "other"),
         "Give this integration a name of up to 160 bytes."},
    };
    for (const Case& test : cases) {
        auto saved = call("save_integration", R"({"integration":)" + test.record + "}");
        EXPECT_EQ(saved.text, test.expected) << test.record;
    }
    // Checked once after the loop, so a row written by any refused case shows up here.
    EXPECT_EQ(stored_rows(), "");
    // 160 bytes is the longest name; a name of three-byte characters may hold 53 of them.
    EXPECT_TRUE(call("save_integration",
                     R"({"integration":)" + record(id, std::string(160, 'n'), true, config) + "}")
                    .ok());
}

TEST_F(IntegrationCommands, TheCompactRecordMayHoldUpTo65536Bytes) {
    // Control characters are written as six-byte escapes, so a short path reaches the limit.
    auto sized = [&](size_t escaped, size_t plain) {
        // The leading slash keeps the path absolute, so the size is the only rule these records
        // can break. Each control character adds six bytes to the record but one to the path.
        std::string path = "/" + std::string(escaped, '\x01') + std::string(plain, 'a');
        Integration integration{
            std::string(ID_A),
            "cursor-dashboard",
            "Big",
            true,
            1,
            {json::JsonValue::object({{"settingsPath", json::JsonValue::string(path)}})}};
        return serialize_integration(integration);
    };
    size_t base = sized(0, 0).size();
    // Fills the space beyond the base record with whole six-byte escapes and makes up the
    // remaining zero to five bytes with plain letters. If 100 bytes were left, that would be 16
    // escapes and 4 letters, 96 + 4 = 100.
    size_t escaped = (MAX_INTEGRATION_RECORD_BYTES - base) / 6;
    size_t plain = MAX_INTEGRATION_RECORD_BYTES - base - 6 * escaped;
    std::string exact = sized(escaped, plain);
    ASSERT_EQ(exact.size(), 65536u);
    // The path is one byte longer than its filling because of the slash. It must stay below the
    // path limit, or the save would test that limit instead of the record size.
    ASSERT_LT(escaped + plain + 1, cursor_dashboard::MAX_SETTINGS_PATH_BYTES);
    auto saved = call("save_integration", R"({"integration":)" + exact + "}");
    EXPECT_EQ(saved.text, exact);
    std::string over = sized(escaped, plain + 1);
    EXPECT_EQ(call("save_integration", R"({"integration":)" + over + "}").text,
              "Integration configuration is too large.");
    // The record one byte over the limit had the same id, yet the earlier row is unchanged.
    EXPECT_EQ(stored_rows(), "integration.v1." + std::string(ID_A) + "=" + exact + "\n");
}

TEST_F(IntegrationCommands, ListSortsByLowerCasedNameThenKey) {
    // The ids run against the order of the names, so sorting by key alone would give a different
    // list.
    ASSERT_TRUE(save("ff000000-0000-0000-0000-000000000000", "alpha").ok());
    ASSERT_TRUE(save("ee000000-0000-0000-0000-000000000000", "Beta").ok());
    ASSERT_TRUE(save("dd000000-0000-0000-0000-000000000000", "gamma").ok());
    ASSERT_TRUE(save("cc000000-0000-0000-0000-000000000000", "Work").ok());
    ASSERT_TRUE(save("aa000000-0000-0000-0000-000000000000", "work").ok());
    ASSERT_TRUE(save("bb000000-0000-0000-0000-000000000000", "Work").ok());
    ASSERT_TRUE(save("99000000-0000-0000-0000-000000000000", "\xC3\x84rger").ok());  // Ärger
    ASSERT_TRUE(save("88000000-0000-0000-0000-000000000000", "Alph").ok());
    // Lower-casing makes "alph" a prefix of "alpha", so it comes first. The three spellings of
    // "work" tie and fall back to their keys aa, bb and cc. The last name follows "work" because
    // bytes are compared, not letters of a language: 0xC3 is above 0x77, the "w".
    EXPECT_EQ(listed_names(),
              (std::vector<std::string>{"Alph 88", "alpha ff", "Beta ee", "gamma dd", "work aa",
                                        "Work bb", "Work cc", "\xC3\x84rger 99"}));
    EXPECT_EQ(call("list_integrations", R"({"state":1})").ok(), true);
}

TEST_F(IntegrationCommands, ADamagedRowFailsTheListButNotAnotherWorkspace) {
    settings_file(R"({"dashboard.projectData":[]})");
    ASSERT_TRUE(save(ID_A, "Good").ok());
    // This is well-formed JSON without a provider, so it fails when read as a record, not when
    // parsed.
    store_row(ID_B, R"({"id":")" + std::string(ID_B) + R"(","name":"no provider"})");
    // One unreadable row fails the whole list; it is not skipped, so the good record is not shown
    // either.
    EXPECT_EQ(call("list_integrations").text,
              "A saved integration configuration could not be read.");
    // Loading by id depends on that row alone. Only the start of the reply is compared because the
    // value of checkedAt changes from run to run.
    auto loaded = call("integration_workspace", R"({"id":")" + std::string(ID_A) + R"("})");
    EXPECT_TRUE(loaded.text.starts_with(R"({"groups":[],"warnings":[],"checkedAt":)"))
        << loaded.text;
    EXPECT_EQ(call("integration_workspace", R"({"id":")" + std::string(ID_B) + R"("})").text,
              "Saved integration configuration could not be read.");
    // The damaged row can still be removed, and then the list reads again.
    EXPECT_EQ(call("remove_integration", R"({"id":")" + std::string(ID_B) + R"("})").text, "null");
    EXPECT_EQ(listed_names(), std::vector<std::string>{"Good 6f"});
}

TEST_F(IntegrationCommands, WorkspaceSentencesInTheirOrder) {
    auto workspace_of = [&](std::string_view id) {
        return call("integration_workspace", R"({"id":")" + std::string(id) + R"("})").text;
    };
    // Each following step gets past one more check: the form of the id, whether it is stored,
    // whether it is enabled, and then the settings file.
    EXPECT_EQ(workspace_of("not-a-uuid"), "Invalid integration ID.");
    EXPECT_EQ(workspace_of(ID_A), "Integration not found.");

    // A disabled integration fails before its settings file is read: the file is missing here.
    fs::remove(settings_path());
    // Saving succeeds although the file is gone, so it checks the form of the path but does not
    // need the file.
    ASSERT_TRUE(save(ID_A, "Off", false).ok());
    EXPECT_EQ(workspace_of(ID_A),
              "This integration is disabled. Enable it in Settings \xE2\x86\x92 Integrations.");
    // The same id is saved again, which replaces the disabled row, and the load now gets as far as
    // the missing file.
    ASSERT_TRUE(save(ID_A, "On", true).ok());
    EXPECT_EQ(workspace_of(ID_A),
              "Cannot read Cursor settings file: No such file or directory (os error 2)");

    std::string config = settings_config();
    // Saving refuses an unknown provider, another version and a wrong config, so these rows are
    // written directly. They show that loading makes the same checks again.
    store_row(ID_B, record(ID_B, "Gone", true, config, 1, "gone-provider"));
    EXPECT_EQ(workspace_of(ID_B),
              "This integration provider is not installed. You can remove its saved connection.");
    store_row(ID_B, record(ID_B, "Old", true, config, 7));
    EXPECT_EQ(workspace_of(ID_B), "This integration configuration version is not supported.");
    // The path is absolute, so the extra member is what makes this config invalid.
    store_row(ID_B, record(ID_B, "Bad", true, R"({"settingsPath":"/x","more":1})"));
    EXPECT_EQ(workspace_of(ID_B), "Choose a Cursor settings.json file.");

    EXPECT_EQ(call("remove_integration", R"({"id":"nope"})").text, "Invalid integration ID.");
    std::string never = "12345678-1234-1234-1234-123456789abc";
    // Removing a valid id that was never saved answers null, just like a real removal, while a
    // malformed id is still refused.
    EXPECT_EQ(call("remove_integration", R"({"id":")" + never + R"("})").text, "null");
    EXPECT_EQ(call("integration_workspace", "{}").text,
              "Missing argument \"id\" for command integration_workspace.");
}

TEST_F(IntegrationCommands, OpenProjectOpensTheCanonicalFolderOfAFreshWorkspace) {
    fs::create_directories(m_root / "real" / "Alpha");
    fs::create_directories(m_root / "Beta");
    // The first project is reached through this link, so its configured path differs from the
    // canonical one.
    fs::create_symlink(m_root / "real", m_root / "linked");
    testing::write_bytes(m_root / "file.txt", "x");
    std::string root = m_root.string();
    // The order matters, as the projects are opened by index below: 0 is a folder behind a link, 1
    // is deleted later, 2 is a plain file and 3 has a relative path.
    settings_file(R"({"dashboard.projectData":[{"groupName":"G","projects":[)"
                  R"({"id":"alpha","path":")" +
                  root +
                  R"(/linked/Alpha/"},)"
                  R"({"id":"beta","path":")" +
                  root +
                  R"(/Beta"},)"
                  R"({"id":"file","path":")" +
                  root +
                  R"(/file.txt"},)"
                  R"({"id":"relative","path":"linked/Alpha"}]}]})");
    ASSERT_TRUE(save(ID_A, "Dashboard").ok());
    auto loaded = json::read_json<IntegrationWorkspace>(
        call("integration_workspace", R"({"id":")" + std::string(ID_A) + R"("})").text);
    ASSERT_TRUE(loaded) << loaded.error();
    // Opening needs the id from the loaded workspace, not the one written in the settings file.
    // The at calls throw if a group or project is missing, so a changed shape fails the test.
    auto project_id = [&](size_t index) { return loaded->groups.at(0).projects.at(index).id; };
    auto open = [&](const std::string& project) {
        return call("open_integration_project",
                    R"({"id":")" + std::string(ID_A) + R"(","projectId":")" + project + R"("})")
            .text;
    };
    EXPECT_EQ(open(project_id(0)), "null");
    // Both the link and the trailing slash are gone from the opened path.
    EXPECT_EQ(m_shell->opened, std::vector<std::string>{root + "/real/Alpha"});

    const std::string unavailable =
        "The project folder is unavailable. Reconnect its drive and refresh the workspace.";
    fs::remove(m_root / "Beta");  // deleted after the refresh
    EXPECT_EQ(open(project_id(1)), unavailable);
    // A plain file and a relative path get the same reply as a deleted folder, so the message does
    // not tell the reasons apart.
    EXPECT_EQ(open(project_id(2)), unavailable);
    EXPECT_EQ(open(project_id(3)), unavailable);
    // The id from the settings file is not accepted in place of the loaded one.
    EXPECT_EQ(open("alpha"),
              "Project no longer exists in this integration. Refresh the workspace.");
    // Keeps the first 63 characters and ends in an upper-case F, so an id that nearly matches is
    // refused too.
    EXPECT_EQ(open(project_id(0).substr(0, 63) + "F"),
              "Project no longer exists in this integration. Refresh the workspace.");
    // The project id opened a folder earlier in this test, so the refusal comes from the disabled
    // flag, which is checked again on each open.
    ASSERT_TRUE(save(ID_A, "Dashboard", false).ok());
    EXPECT_EQ(open(project_id(0)),
              "This integration is disabled. Enable it in Settings \xE2\x86\x92 Integrations.");
    // Only the first open reached the shell; the refusals stopped before it.
    EXPECT_EQ(m_shell->opened.size(), 1u);
}

TEST_F(IntegrationCommands, ChooseFileOffersTheFieldsExtensions) {
    // The answers are used in order: a path, a cancelled picker, and a path with the byte 0xFF,
    // which is not valid UTF-8.
    m_shell->answers = {std::string("/home/ana/.config/Cursor/User/settings.json"), std::nullopt,
                        std::string("/home/b\xFFo/settings.json")};
    auto choose = [&](const std::string& provider, const std::string& field) {
        return call("choose_integration_file",
                    R"({"providerId":")" + provider + R"(","fieldKey":")" + field + R"("})")
            .text;
    };
    EXPECT_EQ(choose("cursor-dashboard", "settingsPath"),
              "\"/home/ana/.config/Cursor/User/settings.json\"");
    EXPECT_EQ(choose("cursor-dashboard", "settingsPath"), "null");
    // The invalid byte comes back as the three bytes of U+FFFD, the replacement character, so the
    // reply stays valid UTF-8.
    EXPECT_EQ(choose("cursor-dashboard", "settingsPath"), "\"/home/b\xEF\xBF\xBDo/settings.json\"");
    // Field keys are compared with case, as provider ids are below.
    EXPECT_EQ(choose("cursor-dashboard", "SettingsPath"), "Unknown integration file field.");
    EXPECT_EQ(choose("cursor-dashboard", "label"), "Unknown integration file field.");
    EXPECT_EQ(choose("CURSOR-DASHBOARD", "settingsPath"),
              "This integration provider is not installed. You can remove its saved connection.");
    // Only the three calls that passed the look-up showed a picker.
    EXPECT_EQ(m_shell->pickers,
              std::vector<std::string>(
                  3, R"(Choose an integration settings file | Settings:["json","jsonc"])"));
}

}  // namespace
}  // namespace quillet
