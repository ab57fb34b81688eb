// The project file commands through the command table, on a real workspace and project folder.
#include <gtest/gtest.h>

#include "base/hash.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "support/app_state.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet::testing {
namespace {

class FileCommands : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        Source source = add_source("s1", m_project.base().string());
        add_project("p1", source, "project");
        m_state = app_state_over(workspace());
    }

    commands::CommandReply call(const std::string& name, const std::string& arguments) {
        commands::CommandEnvironment environment{m_state, runtime::AppHandle()};
        return commands::testing::call(commands::command_table(), environment, name, arguments);
    }

    ProjectFolder m_project;
    std::shared_ptr<runtime::AppState> m_state;
};

TEST_F(FileCommands, ReadWriteAndCreateAnswerWithTheirJsonForms) {
    m_project.file("Docs/a.md", "hi");
    auto read = call("read_file", R"({"projectId":"p1","path":"Docs\\a.md"})");
    ASSERT_TRUE(read.ok()) << read.text;
    EXPECT_EQ(read.text, R"({"path":"Docs/a.md","content":"hi","revision":")" +
                             content_revision("hi") + R"("})");

    auto created = call("create_entry", R"({"projectId":"p1","path":"Docs/New","directory":true})");
    ASSERT_TRUE(created.ok()) << created.text;
    EXPECT_EQ(created.text, "null");
    EXPECT_TRUE(std::filesystem::is_directory(m_project.at("Docs/New")));

    auto image = call("read_image", R"({"projectId":"p1","path":"Docs/a.md"})");
    EXPECT_FALSE(image.ok());
    EXPECT_EQ(image.text, "Image previews support PNG and JPEG files.");
    m_project.file("pic.jpg", "\xFF\xD8\xFF");
    image = call("read_image", R"({"projectId":"p1","path":"pic.jpg"})");
    ASSERT_TRUE(image.ok()) << image.text;
    EXPECT_EQ(image.text, R"("data:image/jpeg;base64,/9j/")");
}

TEST_F(FileCommands, WriteArgumentsMissingNullAndRequired) {
    // A missing revision and a null revision both mean that none was expected.
    for (const char* arguments :
         {R"({"projectId":"p1","path":"new.md","content":"one","force":false})",
          R"({"projectId":"p1","path":"new.md","content":"two","revision":null,"force":false})"}) {
        std::filesystem::remove(m_project.at("new.md"));
        auto written = call("write_file", arguments);
        ASSERT_TRUE(written.ok()) << written.text;
        auto again = call("write_file", arguments);
        EXPECT_EQ(again.text,
                  "CONFLICT: This file changed on disk. Reload it or explicitly overwrite it.");
    }
    auto no_force = call("write_file", R"({"projectId":"p1","path":"x.md","content":"x"})");
    EXPECT_FALSE(no_force.ok());
    EXPECT_EQ(no_force.text, R"(Missing argument "force" for command write_file.)");
    auto no_path = call("read_file", R"({"projectId":"p1"})");
    EXPECT_EQ(no_path.text, R"(Missing argument "path" for command read_file.)");
    EXPECT_FALSE(m_project.exists("x.md"));
}

// A file or folder of the temporary form would be hidden from the listing and removed by a later
// write into its folder, so no write or creation may take that name, for itself or for a folder on
// its way; near names are ordinary.
TEST_F(FileCommands, TemporaryNamesAreRefusedForWritesAndNewEntries) {
    const std::string reserved = "That name is reserved for Quillet's temporary files.";
    m_project.folder("Docs");
    // A folder of that form left on disk is as reserved as one that does not exist yet.
    m_project.folder("Docs/.quillet-k9j8h7.tmp");
    struct Case {
        std::string path;  // as JSON text
        std::string on_disk;
        bool refused;
    };
    const Case cases[] = {
        {".quillet-abc123.tmp", ".quillet-abc123.tmp", true},
        {"Docs\\\\.quillet-Z9y8X7.tmp", "Docs/.quillet-Z9y8X7.tmp", true},
        {"Docs/.quillet-abc123.tmp/x.md", "Docs/.quillet-abc123.tmp", true},
        {"Docs/.quillet-k9j8h7.tmp/x.md", "Docs/.quillet-k9j8h7.tmp/x.md", true},
        {".quillet-abc12.tmp", ".quillet-abc12.tmp", false},
        {".quillet-abc123.TMP", ".quillet-abc123.TMP", false},
        {"quillet-abc123.tmp", "quillet-abc123.tmp", false},
    };
    for (const Case& c : cases) {
        const std::string project_and_path = R"({"projectId":"p1","path":")" + c.path + R"(")";
        std::vector<commands::CommandReply> replies = {
            call("write_file", project_and_path + R"(,"content":"x","force":false})"),
            call("create_entry", project_and_path + R"(,"directory":false})"),
            call("create_entry", project_and_path + R"(,"directory":true})"),
        };
        for (size_t i = 0; i < replies.size(); ++i) {
            if (c.refused) {
                EXPECT_FALSE(replies[i].ok()) << c.path << " " << i;
                EXPECT_EQ(replies[i].text, reserved) << c.path << " " << i;
            } else {
                // The write makes the file, so both creations then meet it.
                EXPECT_EQ(replies[i].ok(), i == 0) << c.path << " " << i << replies[i].text;
            }
        }
        EXPECT_EQ(m_project.exists(c.on_disk), !c.refused) << c.path;
    }
    // Forcing an overwrite of a leftover is refused as well.
    m_project.file(".quillet-q1w2e3.tmp", "left over");
    auto forced = call("write_file", R"({"projectId":"p1","path":".quillet-q1w2e3.tmp",)"
                                     R"("content":"mine","force":true})");
    EXPECT_EQ(forced.text, reserved);
    EXPECT_EQ(m_project.read(".quillet-q1w2e3.tmp"), "left over");
}

}  // namespace
}  // namespace quillet::testing
