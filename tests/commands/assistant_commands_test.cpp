// The assistant's access-mode and file-action commands through the command table, on a real
// workspace and project folder; chats, messages and actions are put in as rows, as a finished
// reply would leave them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/hash.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "support/app_state.h"
#include "support/recording_shell.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet::testing {
namespace {

constexpr const char* ALREADY_DECIDED =
    "This file action was already decided or is being applied. Refresh the conversation to see "
    "its result.";
constexpr const char* NOT_ATTACHED =
    "This file action is not attached to an active assistant response in this project and chat.";
constexpr const char* NOT_FOUND = "This file action was not found in the current project and chat.";
constexpr const char* ARCHIVED =
    "This conversation is archived. Restore it before deciding or preparing file changes.";
// The expected text of a recorded event: its name, a space, then the payload as JSON. The ids are
// fixed, so it fits decisions made in chat c1 of project p1 and no others.
constexpr const char* CHANGED_EVENT = R"(assistant-changed {"projectId":"p1","chatId":"c1"})";

// Each test starts from one source, project p1, its open chat c1 and a complete assistant message
// m1. Tests insert pending action rows against a message, send a decision through the command
// table, then compare four things: the reply, the action row, the file on disk and the events the
// shell recorded. The state and the shell outlive a single call, so later calls in a test see what
// earlier ones left.
class AssistantCommands : public WorkspaceFixture {
protected:
    // The order matters: the base fixture comes first because the rows and the state need its
    // workspace, and each row names one added before it, from source to project to chat to
    // message.
    void SetUp() override {
        WorkspaceFixture::SetUp();
        m_source = add_source("s1", m_project.base().string());
        add_project("p1", m_source, "project");
        m_state = app_state_over(workspace());
        add_chat("c1", "'p1'");
        add_message("m1", "c1", "complete");
    }

    // Builds a new environment for each call around the same state and shell, so events pile up
    // across calls until a test takes them. A command that fails comes back as a reply whose ok()
    // is false and whose text is the error sentence.
    commands::CommandReply call(const std::string& name, const std::string& arguments) {
        commands::CommandEnvironment environment{m_state, runtime::AppHandle(m_shell)};
        return commands::testing::call(commands::command_table(), environment, name, arguments);
    }

    // Always decides in project p1. The ids are pasted into the JSON unescaped, so they must hold
    // no quotes or backslashes.
    commands::CommandReply decide(const std::string& action, bool approve,
                                  const std::string& chat = "c1") {
        return call("decide_assistant_action",
                    R"({"projectId":"p1","chatId":")" + chat + R"(","actionId":")" + action +
                        R"(","approve":)" + (approve ? "true" : "false") + "}");
    }

    // `project` is SQL: a quoted id or NULL.
    void add_chat(const std::string& id, const std::string& project, bool archived = false) {
        exec("INSERT INTO chats(id,project_id,title,updated_at,archived) VALUES('" + id + "'," +
             project + ",'Chat',1," + (archived ? "1" : "0") + ")");
    }
    // The role defaults to assistant because an action must hang from an assistant message to be
    // decidable; the refusal test passes "user" to break that.
    void add_message(const std::string& id, const std::string& chat, const std::string& status,
                     const std::string& role = "assistant") {
        exec("INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) VALUES('" + id +
             "','" + chat + "','" + role + "','reply','" + status + "',2)");
    }
    // An action proposing `content` for `path`; a file there now is taken as its before state.
    void add_action(const std::string& id, const std::string& message, const std::string& path,
                    const std::string& content, const std::string& chat = "c1") {
        // NULL stays unquoted so that SQL reads it as a null, while a real before state gets its
        // own quotes. Both values are null together when no file is there, which marks the action
        // as proposing a new file.
        std::string before = "NULL", revision = "NULL";
        // The disk is read at the moment of this call, so order sets the scenario: a file written
        // before it becomes the before state, and a change made after it plays the user's edit.
        // Contents go into the SQL unescaped and must not hold a single quote.
        if (m_project.exists(path)) {
            before = "'" + m_project.read(path) + "'";
            revision = "'" + content_revision(m_project.read(path)) + "'";
        }
        exec(
            "INSERT INTO chat_file_actions(id,project_id,chat_id,message_id,path,status,content,"
            "before_content,expected_revision,reason,error,created_at) VALUES('" +
            id + "','p1','" + chat + "','" + message + "','" + path + "','pending','" + content +
            "'," + before + "," + revision +
            ",'Read only access: approve this exact file change once.',NULL,1700000000000)");
    }
    // Gives status and error in one string, such as "applied|" or "failed|" followed by the
    // sentence. Without coalesce, a null error would turn the whole concatenation into NULL.
    std::string status_of(const std::string& action) {
        return query("SELECT status||'|'||coalesce(error,'') FROM chat_file_actions WHERE id='" +
                     action + "'");
    }

    ProjectFolder m_project;
    Source m_source;
    std::shared_ptr<runtime::AppState> m_state;
    std::shared_ptr<RecordingShell> m_shell = std::make_shared<RecordingShell>();
};

TEST_F(AssistantCommands, ExamineFileReadsWithinTheLimitAndNamesThePathAsGiven) {
    m_project.file("sheets/a.csv", "x,y\n");
    // A lone byte E9 at the end opens a multi-byte sequence that never finishes, so the text is
    // not valid UTF-8.
    m_project.file("sheets/latin.txt", "caf\xE9");
    // 8 × 1024 × 1024 = 8,388,608 bytes, exactly the read limit. The next file is one byte longer,
    // and the two different errors show on which side of the limit each falls.
    m_project.file("exact.txt", std::string(8'388'608, 'x'));
    m_project.file("over.txt", std::string(8'388'609, 'x'));
    struct Case {
        std::string path;
        bool ok;
        std::string text;
    };
    // The paths are JSON text, so the doubled backslash in a raw string reaches the command as
    // one. A successful reply gives the path with a forward slash, while the UTF-8 error repeats
    // it with the backslash it was asked with. The empty path is refused as not being a regular
    // file.
    for (
        const Case& c : std::vector<Case>{
            {R"(sheets\\a.csv)", true,
             R"({"path":"sheets/a.csv","format":"csv","content":"CSV records, in original order; row 1 is the first record. Delimiter: ','. Values are JSON strings, preserving embedded newlines and decimal formatting.\nRow 1: [\"x\",\"y\"]\n","warnings":[]})"},
            {R"(sheets\\latin.txt)", false, R"(sheets\latin.txt is not UTF-8 text.)"},
            // Read whole, then refused for its content; one byte more is not read at all.
            {"exact.txt", false,
             "exact.txt exceeds the 512 KiB extracted-content limit. Open it externally or split "
             "the document; no content was truncated."},
            {"over.txt", false, "File exceeds the 8 MiB read limit."},
            {"", false, "Only regular, unlinked project files can be read."},
        }) {
        auto reply = call("examine_file", R"({"projectId":"p1","path":")" + c.path + "\"}");
        EXPECT_EQ(reply.ok(), c.ok) << c.path;
        EXPECT_EQ(reply.text, c.text) << c.path;
    }
    EXPECT_TRUE(m_shell->events().empty());
}

TEST_F(AssistantCommands, ReadingCreatesNoRowAndSettingKeepsOne) {
    auto read = call("get_assistant_access", R"({"projectId":"p1"})");
    ASSERT_TRUE(read.ok()) << read.text;
    EXPECT_EQ(read.text, R"({"mode":"readOnly"})");
    // The mode readOnly was answered without a stored row, so it is the default and a read does
    // not write it down.
    EXPECT_EQ(query("SELECT count(*) FROM assistant_access"), "0");

    // The repeated readOnly covers setting the mode that is already stored, and the later changes
    // cover replacing it. Each new mode is read back through the other command.
    for (const char* mode : {"write", "readOnly", "readOnly", "full", "readOnly"}) {
        auto set = call("set_assistant_access",
                        std::string(R"({"projectId":"p1","mode":")") + mode + "\"}");
        ASSERT_TRUE(set.ok()) << set.text;
        EXPECT_EQ(set.text, std::string(R"({"mode":")") + mode + "\"}");
        EXPECT_EQ(call("get_assistant_access", R"({"projectId":"p1"})").text, set.text);
    }
    // Five settings must leave one row. With a single row, min(mode) is simply its mode, here the
    // last one set.
    EXPECT_EQ(query("SELECT count(*)||' '||min(mode) FROM assistant_access"), "1 readOnly");
    EXPECT_TRUE(m_shell->events().empty());
}

TEST_F(AssistantCommands, ModeArgumentIsReadBeforeAnyWork) {
    struct Case {
        const char* arguments;
        const char* error;
    };
    // Mode names are matched with their exact case, so "Full" and "readonly" are refused as
    // unknown, not folded to a known name. A wrong type and an absent argument each have their own
    // message.
    for (
        const Case& c : std::vector<Case>{
            {R"({"projectId":"p1","mode":"Full"})",
             R"(Invalid argument "mode" for command set_assistant_access: unknown variant `Full`, expected one of `readOnly`, `write`, `full`)"},
            {R"({"projectId":"p1","mode":"readonly"})",
             R"(Invalid argument "mode" for command set_assistant_access: unknown variant `readonly`, expected one of `readOnly`, `write`, `full`)"},
            {R"({"projectId":"p1","mode":1})",
             R"(Invalid argument "mode" for command set_assistant_access: invalid type: integer `1`, expected an enumeration name)"},
            {R"({"projectId":"p1"})",
             R"(Missing argument "mode" for command set_assistant_access.)"},
            // The project is not looked up when the mode is refused.
            {R"({"projectId":"nope","mode":"FULL"})",
             R"(Invalid argument "mode" for command set_assistant_access: unknown variant `FULL`, expected one of `readOnly`, `write`, `full`)"},
        }) {
        auto reply = call("set_assistant_access", c.arguments);
        EXPECT_FALSE(reply.ok()) << c.arguments;
        EXPECT_EQ(reply.text, c.error);
    }
    // None of the refused calls may leave a row behind, not even those that name an existing
    // project.
    EXPECT_EQ(query("SELECT count(*) FROM assistant_access"), "0");
}

TEST_F(AssistantCommands, StoredModeOutsideTheThreeNamesFailsEveryReader) {
    // The table's check constraint would reject 'Write', so checking is off for this one insert
    // and on again afterwards, leaving the later set command to run under the normal rules.
    exec(
        "PRAGMA ignore_check_constraints=ON; INSERT INTO assistant_access VALUES('p1','Write'); "
        "PRAGMA ignore_check_constraints=OFF;");
    const std::string invalid =
        "The assistant access setting is invalid. Choose an access mode again.";
    EXPECT_EQ(call("get_assistant_access", R"({"projectId":"p1"})").text, invalid);
    // The second read shows that the first did not repair or remove the bad row.
    EXPECT_EQ(call("get_assistant_access", R"({"projectId":"p1"})").text, invalid);
    // Setting a mode has to succeed over an unreadable one, since the error tells the user to
    // choose again. It therefore cannot depend on reading the old value first.
    auto set = call("set_assistant_access", R"({"projectId":"p1","mode":"write"})");
    ASSERT_TRUE(set.ok()) << set.text;
    EXPECT_EQ(call("get_assistant_access", R"({"projectId":"p1"})").text, R"({"mode":"write"})");
}

TEST_F(AssistantCommands, DisconnectedSourceKeepsTheModeAndDeletedProjectDropsIt) {
    ASSERT_TRUE(call("set_assistant_access", R"({"projectId":"p1","mode":"full"})").ok());
    set_connected("s1", false);
    const std::string not_found = "Project not found. Refresh your library.";
    EXPECT_EQ(call("get_assistant_access", R"({"projectId":"p1"})").text, not_found);
    EXPECT_EQ(call("set_assistant_access", R"({"projectId":"p1","mode":"write"})").text, not_found);
    // Read straight from the table, because the command refuses while the source is disconnected.
    // Still "full" means the refused change to "write" did not reach the row.
    EXPECT_EQ(query("SELECT mode FROM assistant_access WHERE project_id='p1'"), "full");
    set_connected("s1", true);
    EXPECT_EQ(call("get_assistant_access", R"({"projectId":"p1"})").text, R"({"mode":"full"})");

    // The project is deleted with plain SQL and no command runs, so the access row has to be
    // removed by the database itself.
    exec("DELETE FROM projects WHERE id='p1'");
    EXPECT_EQ(query("SELECT count(*) FROM assistant_access"), "0");
    EXPECT_EQ(call("get_assistant_access", R"({"projectId":"p1"})").text, not_found);
}

TEST_F(AssistantCommands, ApprovalCreatesFoldersWritesAndEmitsTwoEventsInOrder) {
    // This file shares its stem with the folder "notes" that the approval must create, so a mix-up
    // between the two names would show here.
    m_project.file("notes.md", "keep");
    add_action("a1", "m1", "notes/deep/plan.md", "plan");
    auto approved = decide("a1", true);
    ASSERT_TRUE(approved.ok()) << approved.text;
    EXPECT_EQ(approved.text, R"({"id":"a1","projectId":"p1","chatId":"c1","messageId":"m1",)"
                             R"("path":"notes/deep/plan.md","status":"applied","content":"plan",)"
                             R"("beforeContent":null,"expectedRevision":null,)"
                             R"("reason":"Read only access: approve this exact file change once.",)"
                             R"("error":null,"createdAt":1700000000000})");
    EXPECT_EQ(m_project.read("notes/deep/plan.md"), "plan");
    EXPECT_EQ(m_project.read("notes.md"), "keep");  // a file beside the new folder is untouched
    // The chat's change comes before the file change, and the second event lists the written path.
    // Taking the events also empties the recorder, which is why the check at the end of the test
    // can expect none.
    EXPECT_EQ(m_shell->taken(),
              (std::vector<std::string>{
                  CHANGED_EVENT,
                  R"(assistant-files-changed {"projectId":"p1","paths":["notes/deep/plan.md"]})"}));

    // A final status is final: neither another approval nor a decline changes it.
    EXPECT_EQ(decide("a1", true).text, ALREADY_DECIDED);
    EXPECT_EQ(decide("a1", false).text, ALREADY_DECIDED);
    EXPECT_EQ(status_of("a1"), "applied|");
    EXPECT_TRUE(m_shell->taken().empty());
}

TEST_F(AssistantCommands, DeclineTouchesNoFileAndEmitsOnlyTheChange) {
    m_project.file("notes.md", "mine");
    add_action("a1", "m1", "notes.md", "theirs");
    auto declined = decide("a1", false);
    ASSERT_TRUE(declined.ok()) << declined.text;
    EXPECT_NE(declined.text.find(R"("status":"declined")"), std::string::npos) << declined.text;
    // The reply carries the file's content and its revision from when the action was added, not
    // the proposed text.
    EXPECT_NE(declined.text.find(R"("beforeContent":"mine","expectedRevision":")" +
                                 content_revision("mine") + "\""),
              std::string::npos)
        << declined.text;
    EXPECT_EQ(m_project.read("notes.md"), "mine");
    // No file was written, so the files-changed event must be absent.
    EXPECT_EQ(m_shell->taken(), std::vector<std::string>{CHANGED_EVENT});
    EXPECT_EQ(decide("a1", false).text, ALREADY_DECIDED);
    EXPECT_EQ(decide("a1", true).text, ALREADY_DECIDED);
    EXPECT_EQ(m_project.read("notes.md"), "mine");
    EXPECT_TRUE(m_shell->taken().empty());
}

// Each action below is sound except for one broken condition: the wrong chat, a message that is
// not a complete assistant reply, a chat without a project, or an archived chat. That way each
// error can be traced to a single cause.
TEST_F(AssistantCommands, RefusalsChangeNothingAndEmitNothing) {
    add_chat("c2", "'p1'");
    add_message("m2", "c2", "complete");
    add_action("other", "m2", "other.md", "x", "c2");
    add_message("stopped", "c1", "stopped");
    add_message("failed", "c1", "failed");
    add_message("asked", "c1", "complete", "user");
    add_action("of-stopped", "stopped", "a.md", "x");
    add_action("of-failed", "failed", "b.md", "x");
    add_action("of-user", "asked", "c.md", "x");
    add_chat("g1", "NULL");  // a chat of the global assistant
    add_message("mg", "g1", "complete");
    // The action row itself names p1, as add_action always writes, so the refusal has to come from
    // the chat, whose project is null.
    add_action("of-global", "mg", "d.md", "x", "g1");
    add_chat("old", "'p1'", true);
    add_message("mo", "old", "complete");
    add_action("of-archived", "mo", "e.md", "x", "old");

    struct Case {
        const char* action;
        const char* chat;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {"other", "c1", NOT_FOUND},  // another chat of the same project
             {"no-such-action", "c1", NOT_FOUND},
             {"of-stopped", "c1", NOT_ATTACHED},
             {"of-failed", "c1", NOT_ATTACHED},
             {"of-user", "c1", NOT_ATTACHED},
             {"of-global", "g1", NOT_ATTACHED},
             {"of-archived", "old", ARCHIVED},
         }) {
        // Declining is refused on the same terms as approving, with the same sentence.
        for (bool approve : {true, false}) {
            auto reply = decide(c.action, approve, c.chat);
            EXPECT_FALSE(reply.ok()) << c.action;
            EXPECT_EQ(reply.text, c.error) << c.action;
        }
    }
    // One distinct status over the whole table means that no refused decision moved any row away
    // from pending.
    EXPECT_EQ(query("SELECT group_concat(DISTINCT status) FROM chat_file_actions"), "pending");
    EXPECT_TRUE(m_shell->events().empty());
    EXPECT_FALSE(m_project.exists("a.md") || m_project.exists("e.md"));

    // A project that is not in the library is refused before the action is looked at.
    auto missing = call("decide_assistant_action",
                        R"({"projectId":"p9","chatId":"c1","actionId":"of-user","approve":true})");
    // In p1 this same action gives the not-attached error, so the project error here shows which
    // check runs first.
    EXPECT_EQ(missing.text, "Project not found. Refresh your library.");

    // Restored, the archived chat's action can be decided.
    exec("UPDATE chats SET archived=0 WHERE id='old'");
    // Only the archived flag changed, so the success shows that archiving alone had blocked this
    // action.
    auto restored = decide("of-archived", true, "old");
    ASSERT_TRUE(restored.ok()) << restored.text;
    EXPECT_EQ(status_of("of-archived"), "applied|");
    EXPECT_EQ(m_project.read("e.md"), "x");
}

TEST_F(AssistantCommands, ChangesOnDiskAfterTheProposalEndFailedAndKeepTheUsersFile) {
    // Before state and revision are taken from "v1", then the user's edit replaces it. The
    // revision on disk no longer matches the expected one, and the write must give way.
    m_project.file("edited.md", "v1");
    add_action("edited", "m1", "edited.md", "assistant");
    m_project.file("edited.md", "user edit");

    // No file exists yet, so the expected revision is null. A file that appears afterwards is a
    // conflict too, and must not be overwritten as if the path were still free.
    add_action("created", "m1", "created.md", "assistant");
    m_project.file("created.md", "user file");

    m_project.file("deleted.md", "v1");
    add_action("deleted", "m1", "deleted.md", "assistant");
    std::filesystem::remove(m_project.at("deleted.md"));

    // A regular file stands where the action needs a folder, so the parents of the new file cannot
    // be created.
    m_project.file("blocker", "a file");
    add_action("under-file", "m1", "blocker/inner/new.md", "assistant");

    struct Case {
        const char* action;
        const char* path;
        const char* error;
        const char* left;  // what the path holds afterwards; nullptr: nothing
    };
    for (const Case& c : std::vector<Case>{
             {"edited", "edited.md",
              "CONFLICT: This file changed on disk. Reload it or explicitly overwrite it.",
              "user edit"},
             {"created", "created.md",
              "CONFLICT: This file changed on disk. Reload it or explicitly overwrite it.",
              "user file"},
             {"deleted", "deleted.md",
              "CONFLICT: This file was removed on disk. Reload or explicitly overwrite it.",
              nullptr},
             {"under-file", "blocker/inner/new.md", "A parent path is not a directory.", nullptr},
         }) {
        auto reply = decide(c.action, true);
        // The call succeeds although the write did not: the failure is reported in the action's
        // status and error, both in the reply and in the stored row.
        ASSERT_TRUE(reply.ok()) << c.action << ": " << reply.text;
        EXPECT_NE(reply.text.find(std::string(R"("status":"failed")")), std::string::npos);
        EXPECT_NE(reply.text.find(std::string(R"("error":")") + c.error + "\""), std::string::npos)
            << reply.text;
        EXPECT_EQ(status_of(c.action), std::string("failed|") + c.error);
        if (c.left)
            EXPECT_EQ(m_project.read(c.path), c.left) << c.action;
        else
            EXPECT_FALSE(m_project.exists(c.path)) << c.action;
        // A failed write is a decision that succeeded: only the change is announced.
        EXPECT_EQ(m_shell->taken(), std::vector<std::string>{CHANGED_EVENT}) << c.action;
        // A failed action is as final as an applied one. Trying again needs a new proposal.
        EXPECT_EQ(decide(c.action, true).text, ALREADY_DECIDED);
    }
    // The file in the way must survive; creating folders may not replace it.
    EXPECT_EQ(m_project.read("blocker"), "a file");
}

TEST_F(AssistantCommands, StartUpRecoveryLeavesNothingToDecide) {
    m_project.file("half.md", "v1");
    add_action("half", "m1", "half.md", "new");
    // Set by hand to the status a write in progress would have, as if the app had closed in the
    // middle of it.
    exec("UPDATE chat_file_actions SET status='applying' WHERE id='half'");
    add_message("was-stopped", "c1", "stopped");
    add_action("of-stopped", "was-stopped", "s.md", "x");
    // Reopening stands for a restart. The state has to be built again afterwards so that the
    // commands work on the reopened workspace, not the earlier one.
    reopen();
    m_state = app_state_over(workspace());

    EXPECT_EQ(decide("half", true).text, ALREADY_DECIDED);
    // Both actions are failed by now, yet this one gets a different answer: the check that the
    // message is active comes before the check of the action's own status.
    EXPECT_EQ(decide("of-stopped", true).text, NOT_ATTACHED);
    EXPECT_EQ(status_of("half"),
              "failed|The app closed while this write was in progress. The file may already "
              "contain the proposed content; review it before requesting another change.");
    EXPECT_EQ(status_of("of-stopped"),
              "failed|This assistant response stopped before its file changes were finalized. "
              "Request the change again.");
    // Recovery settles the rows without finishing or undoing the write, so the file keeps what it
    // held.
    EXPECT_EQ(m_project.read("half.md"), "v1");
    EXPECT_FALSE(m_project.exists("s.md"));
    EXPECT_TRUE(m_shell->events().empty());
}

TEST_F(AssistantCommands, DecisionArgumentsAreRequired) {
    add_action("a1", "m1", "a.md", "x");
    // The approval flag has no default; leaving it out must not count as a yes or a no.
    auto reply =
        call("decide_assistant_action", R"({"projectId":"p1","chatId":"c1","actionId":"a1"})");
    EXPECT_EQ(reply.text, R"(Missing argument "approve" for command decide_assistant_action.)");
    reply = call("decide_assistant_action",
                 R"({"projectId":"p1","chatId":"c1","actionId":"a1","approve":"yes"})");
    EXPECT_FALSE(reply.ok());
    // Only the start is compared, which leaves the wording of the type error open.
    EXPECT_TRUE(reply.text.starts_with(
        R"(Invalid argument "approve" for command decide_assistant_action: )"))
        << reply.text;
    // Bad arguments leave the action undecided, so it can still be answered properly.
    EXPECT_EQ(status_of("a1"), "pending|");
}

}  // namespace
}  // namespace quillet::testing
