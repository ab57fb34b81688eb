// The Git, launch and detection commands through the command table: their argument keys, the
// JSON of their results (the detection keys in byte order) and their failures.
#include "commands/tool_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "support/app_state.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// Records what the commands open and start; "codex" URLs have a handler.
class ToolShell : public runtime::ShellApp,
                  public runtime::Dialogs,
                  public DefaultOpener,
                  public ToolStarter {
public:
    void emit(std::string_view, std::string) override {}
    runtime::WindowHandle window(std::string_view) override { return nullptr; }
    // One object plays the shell, its dialogs, the opener and the tool starter, so a test finds
    // everything that was recorded in one place.
    runtime::Dialogs& dialogs() override { return *this; }
    DefaultOpener& opener() override { return *this; }
    ToolStarter& tools() override { return *this; }

    // Forwards with an empty folder, so a plain open is recorded as the target followed by " in "
    // and nothing else, distinct from an open with a folder.
    Result<void> open(const std::string& target) override { return open_in(target, ""); }
    Result<void> open_in(const std::string& target, const std::string& folder) override {
        std::lock_guard lock(mutex);
        opened.push_back(target + " in " + folder);
        return {};
    }
    // Fixes the answer for URL schemes regardless of what is installed on the machine; the
    // detection test expects codex to have a desktop application and claude to have none.
    bool url_protocol_registered(std::string_view scheme) override { return scheme == "codex"; }
    Result<void> start(const ProcessCommand& command) override {
        std::lock_guard lock(mutex);
        // Keeps the program name only; arguments and folder of the command are not recorded.
        started.push_back(command.program);
        return {};
    }
    // Answers like a user who closes the dialog without choosing, as choose_file does; confirm
    // likewise answers Cancel.
    std::optional<std::string> choose_directory(const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> choose_file(const std::string&,
                                           const runtime::FileTypeFilter&) override {
        return std::nullopt;
    }
    runtime::ConfirmAnswer confirm(const std::string&, const std::string&,
                                   runtime::ConfirmButtons) override {
        return runtime::ConfirmAnswer::Cancel;
    }

    // Held by the methods that append to the two lists, since commands may do their work on
    // another thread.
    std::mutex mutex;
    std::vector<std::string> opened;
    std::vector<std::string> started;
};

class ToolCommands : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        testing::WorkspaceFixture::SetUp();
        m_state = quillet::testing::app_state_over(workspace());
        // The root is canonical so that the paths built from it can be compared as text with what
        // Git prints and what the opener records.
        root = fs::canonical(m_disk.path()).string();
        Source source = add_source("s1", root + "/Source");
        // Creates the project folder and a folder inside it, which the launch test names by its
        // relative path.
        fs::create_directories(root + "/Source/Plain/sub");
        add_project("p1", source, "Plain");
    }

    // The arguments default to an empty object for commands that take none, such as
    // detect_supported_tools.
    commands::CommandReply call(const std::string& name, const std::string& arguments = "{}") {
        commands::CommandEnvironment environment{m_state, runtime::AppHandle(m_shell)};
        return commands::testing::call(commands::command_table(), environment, name, arguments);
    }

    std::string root;
    std::shared_ptr<ToolShell> m_shell = std::make_shared<ToolShell>();

private:
    testing::TempFolder m_disk;
    std::shared_ptr<runtime::AppState> m_state;
};

// A reply may write the files of a bare repository into a project folder; its configuration
// names the folder as its work tree, so plain Git takes the folder as a repository's root. The
// view answers for it as for a folder without any repository.
TEST_F(ToolCommands, GitInfoOfAFolderWithoutARepository) {
    std::string planted = root + "/Source/Planted";
    fs::create_directories(planted + "/objects/info");
    fs::create_directories(planted + "/refs/heads");
    testing::write_bytes(planted + "/HEAD", "ref: refs/heads/keep\n");
    testing::write_bytes(
        planted + "/config",
        "[core]\n\trepositoryformatversion = 0\n\tbare = false\n\tworktree = " + planted + "\n");
    testing::write_bytes(planted + "/objects/info/keep", "");
    testing::write_bytes(planted + "/refs/heads/keep", "");
    // Refers to the source that SetUp already stored, by the same id and path, and adds a second
    // project below it.
    add_project("p2", Source{.id = "s1", .path = root + "/Source"}, "Planted");
    // A control run of plain Git in the planted folder, with this process's own environment. It
    // has to name that folder as the top level; otherwise the folder would be no repository to
    // anyone and the check on p2 would prove nothing.
    ProcessCommand plain{"git",
                         {"-C", planted, "rev-parse", "--show-toplevel"},
                         "/",
                         ProcessEnvironment::of_this_process()};
    auto control = run_process(plain, std::nullopt, {});
    ASSERT_TRUE(control.has_value()) << control.error().detail;
    ASSERT_EQ(control->stdout_bytes, planted + "\n");

    // The ordinary folder p1 and the planted one p2 must give the same reply, byte for byte.
    for (std::string project : {"p1", "p2"}) {
        EXPECT_EQ(call("git_info", R"({"projectId":")" + project + R"("})").text,
                  R"({"available":true,"isRepo":false,"branch":"","changes":[],"commits":[],)"
                  R"("message":"This project is not a Git repository."})")
            << project;
    }
    auto missing = call("git_info", R"({"projectId":"nope"})");
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.text, "Project not found. Refresh your library.");
}

TEST_F(ToolCommands, LaunchToolWithAndWithoutAPath) {
    std::string project = root + "/Source/Plain";
    // A null path opens the project folder itself, while "sub" is resolved below it. In both cases
    // the folder recorded with the target is the target itself.
    EXPECT_EQ(call("launch_tool", R"({"projectId":"p1","toolId":"default","path":null})").text,
              "null");
    EXPECT_EQ(call("launch_tool", R"({"projectId":"p1","toolId":"explorer","path":"sub"})").text,
              "null");
    EXPECT_EQ(m_shell->opened, (std::vector<std::string>{project + " in " + project,
                                                         project + "/sub in " + project + "/sub"}));
    // An unknown tool id is answered with a message, and this happens after the check of the
    // opened list, which therefore covers just the two successful launches.
    EXPECT_EQ(call("launch_tool", R"({"projectId":"p1","toolId":"gone","path":null})").text,
              "This tool no longer exists. Open Settings to configure it.");
}

TEST_F(ToolCommands, DetectSupportedToolsWritesTheThreeKeysInByteOrder) {
    // The patterns stop before the values that the test leaves open: whether a command-line tool
    // was found, and the desktop flag of cursor.
    std::string text = call("detect_supported_tools").text;
    size_t claude = text.find(R"("claude":{"desktop":false,"cli":)");
    size_t codex = text.find(R"("codex":{"desktop":true,"cli":)");
    size_t cursor = text.find(R"("cursor":{"desktop":)");
    ASSERT_NE(cursor, std::string::npos) << text;
    // Position 1 is directly after the opening brace, so claude is the first key. A missing key
    // fails too: find returns npos, the largest size_t, which is neither 1 nor, for codex, below
    // the position of cursor.
    EXPECT_EQ(claude, 1u) << text;
    EXPECT_LT(claude, codex);
    EXPECT_LT(codex, cursor);
}

}  // namespace
}  // namespace quillet
