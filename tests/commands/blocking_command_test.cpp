// The blocking-body road through a table of sample bodies declared here: the key catalog's
// compile-time check, the one refusal for a missing workspace, injected parameters, and the
// declared and answered after-steps.
#include <gtest/gtest.h>

#include <mutex>

#include "commands/blocking_command.h"
#include "commands/command_call.h"
#include "support/app_state.h"
#include "support/recording_shell.h"
#include "support/workspace_fixture.h"

namespace quillet::commands {
namespace {

using testing::call;

// Joins both texts with a colon, so the reply shows which argument reached which parameter: "p1"
// and "a/b.md" give "p1:a/b.md". The workspace is injected and has no key of its own.
Result<std::string> project_file(WorkspaceState&, const ProjectId& project_id,
                                 const ProjectPath& path) {
    return project_id.value + ":" + path.value;
}

// Takes no workspace, which is why it can still answer after a test has reset the workspace.
Result<std::string> source_folder(const FolderPath& path, bool connected) {
    return path.value + (connected ? " on" : " off");
}

Result<std::string> plain_texts(const std::string& query, const std::optional<std::string>& note) {
    return query + note.value_or("");
}

Result<std::string> optional_project(const std::optional<ProjectId>& project_id) {
    return project_id ? project_id->value : "all";
}

// Keys are matched by meaning as well as by count: an id or a path under the wrong key does not
// make a row.
static_assert(row_fits<&project_file, "projectId", "path">());
static_assert(!row_fits<&project_file, "path", "projectId">());
// One key too few, and below it one too many: two keys are wanted because the injected workspace
// is not counted.
static_assert(!row_fits<&project_file, "projectId">());
static_assert(!row_fits<&project_file, "projectId", "path", "force">());
// The count is right here, but "sourceId" does not stand for a ProjectId.
static_assert(!row_fits<&project_file, "sourceId", "path">());
static_assert(row_fits<&source_folder, "path", "connected">());
static_assert(!row_fits<&source_folder, "connected", "path">());
// A key outside the catalog binds plain kinds only, never an id or a path.
static_assert(row_fits<&plain_texts, "query", "anyNote">());
static_assert(!row_fits<&project_file, "project", "path">());
static_assert(row_fits<&optional_project, "projectId">());
// Being optional does not loosen the match: a ProjectId still needs its own key.
static_assert(!row_fits<&optional_project, "query">());

// The after-step that a body asks for only on some calls.
Result<Answer<std::string>> maybe_reconcile(WorkspaceState&, bool reconcile) {
    // The step travels with the value, so it is chosen per call, unlike the .after of a table row,
    // which is fixed for the command.
    return Answer<std::string>{"done", reconcile ? After::Reconcile : After::Nothing};
}

Result<void> refused(WorkspaceState&) {
    return fail("Project not found. Refresh your library.");
}

// Rows stand in name order, which the assertion after the table enforces at compile time. A new
// row goes in its sorted place and raises the array size.
constexpr std::array<CommandEntry, 5> BLOCKING_TABLE{
    blocking<&maybe_reconcile, "reconcile">("maybe_reconcile"),
    blocking<&optional_project, "projectId">("optional_project"),
    blocking<&project_file, "projectId", "path">("project_file", {.after = After::LibraryChanged}),
    blocking<&refused>("refused", {.after = After::LibraryChanged | After::Reconcile}),
    blocking<&source_folder, "path", "connected">("source_folder"),
};
static_assert(is_sorted_table(BLOCKING_TABLE));

class BlockingCommands : public quillet::testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        m_state = quillet::testing::app_state_over(workspace());
    }

    // A reconcile loop that a test started may still be using the state, so wait for it before the
    // fixture goes away.
    void TearDown() override { quillet::testing::wait_until_reconciled(*m_state); }

    // The environment is built anew from m_state on each call, so a change a test makes to the
    // state applies to its next command.
    CommandReply run(const std::string& name, const std::string& arguments) {
        return call(BLOCKING_TABLE, {m_state, runtime::AppHandle(m_shell)}, name, arguments);
    }

    std::shared_ptr<runtime::AppState> m_state;
    std::shared_ptr<quillet::testing::RecordingShell> m_shell =
        std::make_shared<quillet::testing::RecordingShell>();
};

TEST_F(BlockingCommands, TaggedTextsReadAndFailAsPlainStrings) {
    EXPECT_EQ(run("project_file", R"({"projectId":"p1","path":"a/b.md"})").text, "\"p1:a/b.md\"");
    EXPECT_EQ(run("project_file", R"({"projectId":5,"path":"a"})").text,
              "Invalid argument \"projectId\" for command project_file: invalid type: integer "
              "`5`, expected a string");
    EXPECT_EQ(run("project_file", R"({"projectId":"p1"})").text,
              "Missing argument \"path\" for command project_file.");
    EXPECT_EQ(run("optional_project", R"({"projectId":null})").text, "\"all\"");
    EXPECT_EQ(run("optional_project", "{}").text, "\"all\"");
    EXPECT_EQ(run("optional_project", R"({"projectId":"p2"})").text, "\"p2\"");
}

TEST_F(BlockingCommands, AfterStepsFollowOnlySuccess) {
    ASSERT_TRUE(run("project_file", R"({"projectId":"p","path":""})").ok());
    // Exactly one event, from the step declared in the row. Taking the events also empties the
    // record, so the next check starts from nothing.
    EXPECT_EQ(m_shell->taken(), std::vector<std::string>{"library-changed null"});

    EXPECT_EQ(run("refused", "{}").text, "Project not found. Refresh your library.");
    // The row declares both steps, yet the failed body causes neither: no event goes out and no
    // reconcile is requested.
    EXPECT_TRUE(m_shell->taken().empty());
    EXPECT_FALSE(m_state->reconcile_requested->load());
}

TEST_F(BlockingCommands, ABodysAnswerAddsItsOwnAfterSteps) {
    EXPECT_EQ(run("maybe_reconcile", R"({"reconcile":false})").text, "\"done\"");
    EXPECT_FALSE(m_state->reconcile_requested->load());
    EXPECT_FALSE(m_state->reconcile_running->load());
    EXPECT_EQ(run("maybe_reconcile", R"({"reconcile":true})").text, "\"done\"");
    // The request started a loop, whose pass ends with "library-changed".
    quillet::testing::wait_until_reconciled(*m_state);
    EXPECT_EQ(m_shell->taken(), std::vector<std::string>{"library-changed null"});
}

TEST_F(BlockingCommands, AMissingWorkspaceOrStateHasOneSentence) {
    m_state->workspace.reset();
    // The argument object holds the keys of all three bodies, so a missing argument cannot be the
    // reason for the refusal.
    for (const char* name : {"maybe_reconcile", "project_file", "refused"}) {
        EXPECT_EQ(run(name, R"({"reconcile":true,"projectId":"p","path":""})").text,
                  "The workspace is not open. Restart the app.")
            << name;
    }
    // With an empty environment there is no state to look for a workspace in, and the sentence
    // names the command instead.
    EXPECT_EQ(call(BLOCKING_TABLE, {}, "refused", "{}").text,
              "Command refused needs the application state, which is not registered yet.");
    // A body that needs no workspace still runs.
    EXPECT_EQ(run("source_folder", R"({"path":"/w","connected":true})").text, "\"/w on\"");
}

}  // namespace
}  // namespace quillet::commands
