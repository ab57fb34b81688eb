// The project file commands through the command table, on a real workspace and project folder.
#include <gtest/gtest.h>

#include "base/hash.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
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
        m_state = std::make_shared<runtime::AppState>();
        m_state->workspace = std::shared_ptr<WorkspaceState>(std::shared_ptr<void>(), &workspace());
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

}  // namespace
}  // namespace quillet::testing
