// Listing and file operations through the command table, with the real AI exclusion rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "records/file_operations.h"
#include "records/results.h"
#include "support/app_state.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// Runs directory listing and file operations by command name and JSON text against a real project
// folder, then checks both the reply and what is left on disk. SetUp gives each test its own small
// project, and call() sends a command through the production table, returning JSON on success or a
// plain message on failure. An operation takes two calls: the preview plans it and returns a
// confirmation token, and the execute call must repeat the same request with that token. Several
// tests also put files straight on disk to create states that the commands then have to judge.
class FileOperationCommands : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        testing::WorkspaceFixture::SetUp();
        m_state = testing::app_state_over(workspace());
        // Resolves any links in the temporary path first, so the source and m_root are built from
        // the same real location.
        fs::path work = fs::canonical(m_disk.path());
        Source source = add_source("s1", work.string());
        add_project("p1", source, "Alpha");
        m_root = work / "Alpha";
        // The project was registered as "Alpha" relative to the source; this one call creates both
        // that folder and docs inside it.
        fs::create_directories(m_root / "docs");
        testing::write_bytes(m_root / "docs" / "plan.md", "plan");
        testing::write_bytes(m_root / ".env", "KEY=1");
        testing::write_bytes(m_root / "notes.md", "n");
    }

    commands::CommandReply call(const std::string& name, const std::string& arguments) {
        // No shell is passed to the handle, so these tests observe replies and disk contents, not
        // emitted events.
        commands::CommandEnvironment environment{m_state, runtime::AppHandle()};
        return commands::testing::call(commands::command_table(), environment, name, arguments);
    }

    std::shared_ptr<runtime::AppState> m_state;
    fs::path m_root;

private:
    // m_root points inside this folder, so it has to live as long as the fixture and cannot be a
    // local of SetUp.
    testing::TempFolder m_disk;
};

// SetUp writes no .inspectorignore, so .env is excluded here without any pattern from the project.
TEST_F(FileOperationCommands, ListingMarksCredentialFilesAsExcluded) {
    auto listed = call("list_directory", R"({"projectId":"p1","path":""})");
    ASSERT_TRUE(listed.ok()) << listed.text;
    auto entries = json::read_json<std::vector<DirectoryEntry>>(listed.text).value();
    // These point into entries, which must stay unchanged while they are used; null means the name
    // was not listed.
    const DirectoryEntry* env = nullptr;
    const DirectoryEntry* notes = nullptr;
    for (const auto& entry : entries) {
        if (entry.name == ".env")
            env = &entry;
        if (entry.name == "notes.md")
            notes = &entry;
    }
    ASSERT_NE(env, nullptr);
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(env->ai_excluded);
    EXPECT_TRUE(env->ai_exclusion_reason.has_value());
    EXPECT_FALSE(notes->ai_excluded);
}

TEST_F(FileOperationCommands, ListingReadsInspectorignoreAsText) {
    // Lists afresh on each call, so a rule file rewritten between calls takes effect. The two
    // markers keep a listed entry without a reason apart from an absent one. EXPECT is used
    // because ASSERT returns void and cannot appear in a lambda returning a string.
    auto reason_of = [&](const std::string& name) -> std::string {
        auto listed = call("list_directory", R"({"projectId":"p1","path":""})");
        EXPECT_TRUE(listed.ok()) << listed.text;
        auto entries = json::read_json<std::vector<DirectoryEntry>>(listed.text).value();
        for (const auto& entry : entries) {
            if (entry.name == name)
                return entry.ai_exclusion_reason.value_or("<included>");
        }
        return "<missing>";
    };
    // The byte-order mark is not part of the first pattern, so "docs/" keeps docs out.
    testing::write_bytes(m_root / ".inspectorignore",
                         "\xEF\xBB\xBF"
                         "docs/\n");
    EXPECT_EQ(reason_of("docs"), "Excluded by AI inspection settings or .inspectorignore.");
    EXPECT_EQ(reason_of("notes.md"), "<included>");

    const std::string unchecked =
        "AI exclusion rules could not be checked: Could not safely read "
        ".inspectorignore within 64 KiB.";
    // The explicit length keeps the NUL: five characters of "docs/", the newline and the NUL make
    // 7 bytes. Without it the string would end at the NUL and be an ordinary rule file.
    testing::write_bytes(m_root / ".inspectorignore", std::string("docs/\n\0", 7));
    // No pattern names notes.md, so this shows that an unreadable rule file excludes even entries
    // it would not have matched.
    EXPECT_EQ(reason_of("notes.md"), unchecked);
    // There is no NUL this time, but E9 opens a three-byte UTF-8 sequence and "j" cannot continue
    // it, so the text is not valid UTF-8.
    testing::write_bytes(m_root / ".inspectorignore", "docs/\nd\xE9j\xE0/\n");
    EXPECT_EQ(reason_of("notes.md"), unchecked);
}

TEST_F(FileOperationCommands, PreviewThenExecuteWithTheToken) {
    std::string request = R"({"kind":"delete","paths":["notes.md"],"destination":null})";
    auto previewed =
        call("preview_file_operation", R"({"projectId":"p1","request":)" + request + "}");
    ASSERT_TRUE(previewed.ok()) << previewed.text;
    auto preview = json::read_json<FileOperationPreview>(previewed.text).value();
    EXPECT_EQ(preview.items.size(), 1u);

    // A token that did not come from the preview changes nothing on disk, and the real token still
    // works afterwards.
    auto stale = call("execute_file_operation",
                      R"({"projectId":"p1","request":)" + request + R"(,"confirmationToken":"x"})");
    EXPECT_FALSE(stale.ok());
    EXPECT_TRUE(fs::exists(m_root / "notes.md"));

    auto executed = call("execute_file_operation", R"({"projectId":"p1","request":)" + request +
                                                       R"(,"confirmationToken":")" +
                                                       preview.confirmation_token + R"("})");
    ASSERT_TRUE(executed.ok()) << executed.text;
    auto result = json::read_json<FileOperationResult>(executed.text).value();
    EXPECT_EQ(result.completed.size(), 1u);
    // The result record carries its own error field, so an ok reply alone does not show that the
    // operation finished.
    EXPECT_FALSE(result.error.has_value());
    EXPECT_FALSE(fs::exists(m_root / "notes.md"));

    // The project has no file "a", yet the reply blames the request argument: the extra "force"
    // key is rejected before the path matters.
    auto unknown_key = call("preview_file_operation",
                            R"({"projectId":"p1","request":{"kind":"delete","paths":["a"],)"
                            R"("destination":null,"force":true}})");
    EXPECT_TRUE(unknown_key.text.starts_with("Invalid argument \"request\"")) << unknown_key.text;
}

// A copy or move would give its target the temporary name of its source, which the listing hides
// and a later write into the destination removes; planning refuses it, so execution does too.
TEST_F(FileOperationCommands, CopyAndMoveRefuseATemporaryTargetName) {
    // Written directly to disk because the write command refuses such a name.
    testing::write_bytes(m_root / "docs" / ".quillet-abc123.tmp", "kept");
    for (const char* kind : {"copy", "move"}) {
        // An empty destination is the project's top folder, so the target would be
        // .quillet-abc123.tmp directly under m_root.
        std::string request = std::string(R"({"kind":")") + kind +
                              R"(","paths":["docs/.quillet-abc123.tmp"],"destination":""})";
        auto previewed =
            call("preview_file_operation", R"({"projectId":"p1","request":)" + request + "}");
        EXPECT_FALSE(previewed.ok()) << kind;
        EXPECT_EQ(previewed.text, "That name is reserved for Quillet's temporary files.") << kind;
        // The refused preview gave no token, so this one is made up. The reply still names the
        // reserved name, which shows that planning is checked ahead of the token.
        auto executed = call("execute_file_operation", R"({"projectId":"p1","request":)" + request +
                                                           R"(,"confirmationToken":")" +
                                                           std::string(64, '0') + R"("})");
        EXPECT_EQ(executed.text, "That name is reserved for Quillet's temporary files.") << kind;
    }
    EXPECT_FALSE(fs::exists(m_root / ".quillet-abc123.tmp"));
    EXPECT_TRUE(fs::exists(m_root / "docs" / ".quillet-abc123.tmp"));
}

// A folder of the temporary form is hidden from the listing and search, so nothing may be copied
// or moved into one that already exists, at the top or deeper; a near name is an ordinary folder.
TEST_F(FileOperationCommands, CopyAndMoveRefuseATemporaryDestinationFolder) {
    struct Case {
        std::string destination;
        bool refused;
    };
    // The form needs six characters between the dash and ".tmp": "x1Y2z3" has six and is refused,
    // "x1Y2z" has five and is allowed.
    const Case cases[] = {
        {".quillet-abc123.tmp", true},
        {"docs/.quillet-x1Y2z3.tmp", true},
        {"docs/.quillet-x1Y2z.tmp", false},
    };
    for (const Case& c : cases) {
        // The folder must exist beforehand, both to test an existing destination and because
        // is_empty below throws on a missing path.
        fs::create_directories(m_root / c.destination);
        for (const char* kind : {"copy", "move"}) {
            std::string request = std::string(R"({"kind":")") + kind +
                                  R"(","paths":["notes.md"],"destination":")" + c.destination +
                                  R"("})";
            auto previewed =
                call("preview_file_operation", R"({"projectId":"p1","request":)" + request + "}");
            if (!c.refused) {
                // The allowed case is only previewed, so notes.md stays in place for the next kind
                // and the folder stays empty.
                EXPECT_TRUE(previewed.ok()) << c.destination << " " << kind << previewed.text;
                continue;
            }
            EXPECT_EQ(previewed.text, "That name is reserved for Quillet's temporary files.")
                << c.destination << " " << kind;
            auto executed = call("execute_file_operation",
                                 R"({"projectId":"p1","request":)" + request +
                                     R"(,"confirmationToken":")" + std::string(64, '0') + R"("})");
            EXPECT_EQ(executed.text, "That name is reserved for Quillet's temporary files.")
                << c.destination << " " << kind;
        }
        // Holds for every case: refused calls put nothing in the folder, and a successful preview
        // writes nothing either.
        EXPECT_TRUE(fs::is_empty(m_root / c.destination)) << c.destination;
    }
    EXPECT_TRUE(fs::exists(m_root / "notes.md"));
}

}  // namespace
}  // namespace quillet
