// File actions below the command table: reading rows (types, order, "applying" shown as
// "pending"), and approvals that meet another approval or another writer while the file is
// being written, or find a parent folder taken while it is made, through the write's test seams.
#include "assistant/file_actions.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "support/app_state.h"
#include "support/recording_shell.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet::testing {
namespace {

// Holds a write at its seam until the test lets it go.
class WriteGate {
public:
    // The callback runs on the writing thread and blocks it there. It captures this gate by
    // pointer, so the gate must outlive every write that was given these seams.
    WriteSeams seams() {
        return WriteSeams{.before_second_check = [this] {
            std::unique_lock lock(m_mutex);
            m_paused = true;
            m_changed.notify_all();
            // Waiting gives up the mutex, which lets wait_until_paused and release take it. The
            // predicate also covers a release that came first: m_released is never reset, so a
            // later pass goes straight through.
            m_changed.wait(lock, [&] { return m_released; });
        }};
    }
    // Returns false when no write reaches the seam within two minutes, so a write that fails early
    // ends the test instead of hanging it.
    bool wait_until_paused() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2), [&] { return m_paused; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_paused = false;    // Guarded by m_mutex.
    bool m_released = false;  // Guarded by m_mutex.
};

// One project p1 over a temporary folder, with chat c1 and one assistant message m1 that the
// actions hang on.
class FileActions : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        add_project("p1", add_source("s1", m_project.base().string()), "project");
        // The message starts as 'complete'. ContextOfARecordedReplyRequiresAPendingMessage relies
        // on that: its first check must be refused until it changes the status itself.
        exec(
            "INSERT INTO chats(id,project_id,title,updated_at) VALUES('c1','p1','Chat',1);"
            "INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) "
            "VALUES('m1','c1','assistant','reply','complete',2)");
    }

    // The arguments are spliced into the SQL unescaped, so they must not contain a single quote,
    // and created_at must be a number written as text. No before_content or expected_revision is
    // set, so the row describes a file that is expected to be new.
    void add_action(const std::string& id, const std::string& path, const std::string& content,
                    const std::string& created_at = "5") {
        exec(
            "INSERT INTO chat_file_actions(id,project_id,chat_id,message_id,path,status,content,"
            "reason,created_at) VALUES('" +
            id + "','p1','c1','m1','" + path + "','pending','" + content + "','r'," + created_at +
            ")");
    }

    // The database is held only inside this call, so a test can run other statements or decide an
    // action right after it.
    Result<std::vector<FileAction>> list_m1() {
        auto database = lock_database(workspace());
        if (!database)
            return fail(database.error());
        return load_message_file_actions(database->db(), "m1");
    }

    ProjectFolder m_project;
};

// The row with time 9 goes in first, then b and a, both with time 5. The expected order b, a, late
// therefore matches neither plain insertion order nor order by id: time decides, and insertion
// breaks the tie.
TEST_F(FileActions, ListIsOrderedByTimeThenInsertionAndShowsApplyingAsPending) {
    add_action("late", "c.md", "c", "9");
    add_action("b", "b.md", "b", "5");
    add_action("a", "a.md", "a", "5");
    exec("UPDATE chat_file_actions SET status='applying' WHERE id='a'");
    // Fills the columns that add_action leaves unset, so the comparison of the whole row below
    // checks them too.
    exec(
        "UPDATE chat_file_actions SET status='failed',error='boom',before_content='old',"
        "expected_revision='r1' WHERE id='late'");
    auto actions = list_m1();
    ASSERT_TRUE(actions) << actions.error();
    ASSERT_EQ(actions->size(), 3u);
    EXPECT_EQ((*actions)[0].id, "b");
    EXPECT_EQ((*actions)[1].id, "a");
    EXPECT_EQ((*actions)[1].status, "pending");
    // The values follow the column order of the read, counted from 0: content is 6, error is 10
    // and created_at is 11, the numbers the type failures in the next test name.
    EXPECT_EQ((*actions)[2], (FileAction{"late", "p1", "c1", "m1", "c.md", "failed", "c", "old",
                                         "r1", "r", "boom", 9}));
}

// SQLite lets a column hold a value of another type, so the reader has to check each one. X'41' is
// the byte of the letter A, yet it is refused: the stored type counts, not whether the bytes would
// pass as text.
TEST_F(FileActions, AColumnOfAnotherTypeFailsTheRead) {
    struct Case {
        const char* change;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {"created_at='soon'", "Column 11 (created_at) holds text where integer was expected."},
             {"content=X'41'", "Column 6 (content) holds blob where text was expected."},
             {"error=X'00'", "Column 10 (error) holds blob where text was expected."},
         }) {
        add_action("a", "a.md", "a");
        exec(std::string("UPDATE chat_file_actions SET ") + c.change + " WHERE id='a'");
        auto actions = list_m1();
        ASSERT_FALSE(actions) << c.change;
        EXPECT_EQ(actions.error(), c.error);
        // A decision fails the same way and leaves the row as it was.
        auto decided = decide_file_action(workspace(), "p1", "c1", "a", Decision::Approve);
        ASSERT_FALSE(decided);
        EXPECT_EQ(decided.error(), c.error);
        // The status is read straight from the table because list_m1 would show 'applying' as
        // "pending" and hide a claim left behind.
        EXPECT_EQ(query("SELECT status FROM chat_file_actions WHERE id='a'"), "pending");
        // Clears the row so that the next case can insert its own under the same id.
        exec("DELETE FROM chat_file_actions");
    }
}

TEST_F(FileActions, SecondApprovalWaitsForTheFirstAndFindsItDecided) {
    m_project.file("plan.md", "v1");
    // The expected revision is computed from "v1", the content just put on disk, so the first
    // approval finds the file unchanged and goes on to write "v2".
    exec(
        "INSERT INTO chat_file_actions(id,project_id,chat_id,message_id,path,status,content,"
        "before_content,expected_revision,reason,created_at) VALUES('a','p1','c1','m1',"
        "'plan.md','pending','v2','v1','" +
        content_revision("v1") + "','r',5)");
    // The gate and the seams are declared before the future. Locals are destroyed in reverse, and
    // the future of std::async waits for its thread, so both outlive the write that uses them.
    WriteGate gate;
    WriteSeams seams = gate.seams();
    // launch::async forces a separate thread. A deferred call would start only at get(), and the
    // gate would never see a paused write.
    auto first = std::async(std::launch::async, [&] {
        return decide_file_action(workspace(), "p1", "c1", "a", Decision::Approve, &seams);
    });
    ASSERT_TRUE(gate.wait_until_paused());

    // The database is free while the file is written, and readers see the claim as pending.
    auto listed = list_m1();
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->at(0).status, "pending");
    // The same row that was just listed as "pending" is stored as 'applying', which shows that the
    // translation happens on reading.
    EXPECT_EQ(query("SELECT status FROM chat_file_actions WHERE id='a'"), "applying");

    auto state = app_state_over(workspace());
    auto shell = std::make_shared<RecordingShell>();
    // The second approval goes through the command table instead of calling decide_file_action
    // directly, so it has to queue for the lock as a call from the app does.
    auto second = commands::testing::start_call(
        commands::command_table(), {state, runtime::AppHandle(shell)}, "decide_assistant_action",
        R"({"projectId":"p1","chatId":"c1","actionId":"a","approve":true})");
    ASSERT_TRUE(second);
    // Still waiting for assistant_lock, which the paused approval holds.
    EXPECT_NE(second->wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

    // The release must come before first.get(), which would otherwise wait for a write that is
    // itself waiting for the gate.
    gate.release();
    auto applied = first.get();
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(applied->status, "applied");
    ASSERT_EQ(second->wait_for(std::chrono::minutes(2)), std::future_status::ready);
    auto refused = second->get();
    EXPECT_FALSE(refused.ok());
    // By now the first approval has finished and the row is "applied", so the second finds nothing
    // pending to claim. The one sentence serves both a decided action and one still being applied.
    EXPECT_EQ(refused.text,
              "This file action was already decided or is being applied. Refresh the "
              "conversation to see its result.");
    // The refused command sent nothing to the shell. The first approval was called without one, so
    // it could not have added events here.
    EXPECT_TRUE(shell->events().empty());
    EXPECT_EQ(m_project.read("plan.md"), "v2");
}

TEST_F(FileActions, FileCreatedWhileTheNewOneIsPutInPlaceWins) {
    add_action("a", "new.md", "assistant");
    // The user's file appears after the write has begun but before its second check, the moment at
    // which an earlier look at the disk is already out of date.
    WriteSeams seams{.before_second_check = [&] { m_project.file("new.md", "user"); }};
    auto decided = decide_file_action(workspace(), "p1", "c1", "a", Decision::Approve, &seams);
    // The conflict is no error of the call: the decision succeeds and returns the action with
    // status "failed" and the reason in its error field.
    ASSERT_TRUE(decided) << decided.error();
    EXPECT_EQ(decided->status, "failed");
    EXPECT_EQ(decided->error, "CONFLICT: This file was created on disk. Reload it before saving.");
    EXPECT_EQ(m_project.read("new.md"), "user");
}

// A missing parent folder of an approved write is taken by something else just before it is made:
// a file, or a link to a folder outside the project (a swap race). The action fails with the
// write-failure sentence, never the bare system text, and nothing is written through the link.
TEST_F(FileActions, AParentFolderTakenWhileItIsMadeFailsWithTheWriteSentence) {
    TempFolder outside;
    struct Case {
        std::string id;
        std::function<void(const std::string& folder)> take_place;
    };
    const Case cases[] = {
        {"file", [&](const std::string& folder) { m_project.file(folder, "user"); }},
        {"link",
         [&](const std::string& folder) {
             // The link leads to an existing folder, so a check that followed links would take it
             // for a usable parent and write into outside.
             std::filesystem::create_directory_symlink(outside.path(), m_project.at(folder));
         }},
    };
    for (const Case& c : cases) {
        // Each case gets its own name, "new-file" or "new-link", because whatever the previous
        // case put in place is still there.
        const std::string folder = "new-" + c.id;
        add_action(c.id, folder + "/notes/a.md", "assistant");
        std::vector<std::string> seen;
        WriteSeams seams;
        seams.before_make_folder = [&](std::string_view making) {
            seen.emplace_back(making);
            // The seam is told the folder about to be made, as a path inside the project. Only the
            // outermost one is taken, just before its creation.
            if (making == folder)
                c.take_place(folder);
        };
        auto decided = decide_file_action(workspace(), "p1", "c1", c.id, Decision::Approve, &seams);
        ASSERT_TRUE(decided) << decided.error();
        EXPECT_EQ(decided->status, "failed") << c.id;
        // Creating a folder fails with error 17 when the name exists, whether as a file or as a
        // link, so both cases share one sentence.
        EXPECT_EQ(decided->error, "Could not create the file atomically: File exists (os error 17)")
            << c.id;
        // Only "new-file" or "new-link" was attempted. The inner "notes" folder was never reached,
        // so the write stopped at the first failure.
        EXPECT_EQ(seen, std::vector<std::string>{folder}) << c.id;
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST_F(FileActions, ContextOfARecordedReplyRequiresAPendingMessage) {
    auto database = lock_database(workspace());
    ASSERT_TRUE(database);
    auto complete =
        check_action_context(database->db(), "p1", "c1", "m1", MessageRequirement::Pending);
    ASSERT_FALSE(complete);
    EXPECT_EQ(complete.error(), FILE_ACTION_NOT_ATTACHED);
    EXPECT_TRUE(check_action_context(database->db(), "p1", "c1", "m1",
                                     MessageRequirement::PendingOrComplete));
    // The update runs on the handle this test already holds, so the next check on the same handle
    // sees the new status.
    ASSERT_TRUE((*database)->execute("UPDATE chat_messages SET status='pending'"));
    EXPECT_TRUE(
        check_action_context(database->db(), "p1", "c1", "m1", MessageRequirement::Pending));
    // Another project never matches, even with the right chat and message.
    EXPECT_EQ(
        check_action_context(database->db(), "p2", "c1", "m1", MessageRequirement::Pending).error(),
        FILE_ACTION_NOT_ATTACHED);
}

}  // namespace
}  // namespace quillet::testing
