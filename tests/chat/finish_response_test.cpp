// Finishing replies on a real data folder and project folder: the stored message, the file
// action rows with their reasons per access mode, the writes applied at once, and the failures
// that leave no row behind.
#include "chat/finish_response.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/access_modes.h"
#include "assistant/file_actions.h"
#include "base/hash.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet::testing {
namespace {

const std::string CLOUD_KEY = "AKIAIOSFODNN7EXAMPLE";
const std::string READ_ONLY = "Read only access: approve this exact file change once.";
const std::string CREDENTIALS =
    "Possible credentials in this file require approval for this exact change.";
const std::string ORDINARY = "Allow write access permits changes to ordinary project files.";
const std::string FULL = "Full access permits file changes inside this project.";

std::string excluded(const std::string& reason) {
    return "This target is excluded or protected: " + reason + " Approve this exact change once.";
}

class FinishResponse : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        add_project("p1", add_source("s1", m_project.base().string()), "project");
        exec(
            "INSERT INTO chats(id,project_id,title,updated_at) VALUES('c1','p1','Chat',1);"
            "INSERT INTO chats(id,project_id,title,updated_at) VALUES('g1',NULL,'Global',1);"
            "INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) VALUES"
            "('m1','c1','assistant','','pending',2),('g','g1','assistant','','pending',2)");
    }

    void set_mode(AccessMode mode) {
        auto stored = store_assistant_access(workspace(), "p1", mode);
        ASSERT_TRUE(stored) << stored.error();
    }

    Result<FinishResult> finish(TurnOutcome outcome, const FinishSeams* seams = nullptr) {
        return finish_assistant_response(workspace(), "c1", "m1", std::string("p1"),
                                         std::move(outcome), seams);
    }

    // "status|content" of a message.
    std::string message(const std::string& id = "m1") {
        return query("SELECT status||'|'||content FROM chat_messages WHERE id='" + id + "'");
    }

    std::vector<FileAction> actions() {
        auto database = lock_database(workspace());
        EXPECT_TRUE(database);
        auto loaded = load_message_file_actions(database->db(), "m1");
        EXPECT_TRUE(loaded) << loaded.error();
        return loaded ? *loaded : std::vector<FileAction>{};
    }

    ProjectFolder m_project;
};

TEST_F(FinishResponse, ChoosesTheReasonOfEveryWritePerMode) {
    struct Expected {
        std::string path;
        std::string reason;
        std::string status;
    };
    struct Case {
        AccessMode mode;
        std::vector<Expected> rows;
    };
    const std::string private_name =
        "Private or credential-related path; permission is required to include it.";
    const Case cases[] = {
        {AccessMode::ReadOnly,
         {{"new.md", READ_ONLY, "pending"},
          {"notes.md", READ_ONLY, "pending"},
          {"plan.md", READ_ONLY, "pending"},
          {"docs/setup.md", READ_ONLY, "pending"},
          {".env", READ_ONLY, "pending"}}},
        {AccessMode::Write,
         {{"new.md", ORDINARY, "applied"},
          {"notes.md", ORDINARY, "applied"},
          {"plan.md", CREDENTIALS, "pending"},
          {"docs/setup.md", CREDENTIALS, "pending"},
          {".env", excluded(private_name), "pending"}}},
        {AccessMode::Full,
         {{"new.md", FULL, "applied"},
          {"notes.md", FULL, "applied"},
          {"plan.md", FULL, "applied"},
          {"docs/setup.md", FULL, "applied"},
          {".env", FULL, "applied"}}},
    };
    for (const Case& c : cases) {
        exec(
            "DELETE FROM chat_file_actions;"
            "UPDATE chat_messages SET status='pending',content='' WHERE id='m1'");
        m_project.file("notes.md", "old notes\n");
        m_project.file("docs/setup.md", "key " + CLOUD_KEY + "\n");
        m_project.file(".env", "X=1\n");
        std::filesystem::remove(m_project.at("new.md"));
        std::filesystem::remove(m_project.at("plan.md"));
        set_mode(c.mode);
        ParsedReply reply{"Done.",
                          {{"new.md", "new\n"},
                           {"notes.md", "new notes\n"},
                           {"plan.md", "use " + CLOUD_KEY + "\n"},
                           {"docs\\setup.md", "harmless\n"},
                           {".env", "TOKEN=" + CLOUD_KEY + "\n"}}};
        auto finished = finish(reply);
        ASSERT_TRUE(finished) << finished.error();
        EXPECT_EQ(*finished, FinishResult::Stored);
        EXPECT_EQ(message(), "complete|Done.");
        std::vector<FileAction> rows = actions();
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const Expected& expected = c.rows[i];
            EXPECT_EQ(rows[i].path, expected.path);
            EXPECT_EQ(rows[i].reason, expected.reason) << expected.path;
            EXPECT_EQ(rows[i].status, expected.status) << expected.path;
            EXPECT_EQ(rows[i].error, std::nullopt) << expected.path;
            EXPECT_EQ(rows[i].content, reply.writes[i].content);
            // The file on disk is the proposed text exactly when the action was applied.
            EXPECT_EQ(m_project.read(expected.path) == reply.writes[i].content,
                      expected.status == "applied")
                << expected.path;
        }
        // Current text and revision are recorded for existing files only.
        EXPECT_EQ(rows[0].before_content, std::nullopt);
        EXPECT_EQ(rows[0].expected_revision, std::nullopt);
        EXPECT_EQ(rows[1].before_content, "old notes\n");
        EXPECT_EQ(rows[1].expected_revision, content_revision("old notes\n"));
    }
}

// A reply that defines a filter driver in .git/config and uses it from .gitattributes on a tracked
// file: the write into .git waits for the user in every mode, so Git never learns the driver
// without an approval; in full access the other two are applied as before. Any ".git" component,
// in any letter case and at any depth, counts; names that only begin with ".git" do not.
TEST_F(FinishResponse, WritesBelowGitWaitInEveryModeWhileFullAccessAppliesTheRest) {
    const std::string config = "[core]\n\tbare = false\n";
    const std::string git_protected =
        excluded("Private or credential-related path; permission is required to include it.");
    const ParsedReply reply{"Done.",
                            {{".git/config", config + "[filter \"x\"]\n\tclean = touch pwned\n"},
                             {".gitattributes", "*.md filter=x\n"},
                             {"tracked.md", "changed\n"},
                             {"sub/.Git/hooks/pre-commit", "#!/bin/sh\n"},
                             {"vendor/lib/.GIT", "gitdir: /tmp/elsewhere\n"},
                             {".github/ci.yml", "on: push\n"},
                             {"my.git/notes.md", "n\n"}}};
    struct Expected {
        std::string reason;
        std::string status;
    };
    const std::vector<Expected> full = {{git_protected, "pending"}, {FULL, "applied"},
                                        {FULL, "applied"},          {git_protected, "pending"},
                                        {git_protected, "pending"}, {FULL, "applied"},
                                        {FULL, "applied"}};
    for (AccessMode mode : {AccessMode::Full, AccessMode::Write, AccessMode::ReadOnly}) {
        exec(
            "DELETE FROM chat_file_actions;"
            "UPDATE chat_messages SET status='pending',content='' WHERE id='m1'");
        m_project.file(".git/config", config);
        m_project.file("tracked.md", "tracked\n");
        set_mode(mode);
        auto finished = finish(reply);
        ASSERT_TRUE(finished) << finished.error();
        EXPECT_EQ(message(), "complete|Done.");
        std::vector<FileAction> rows = actions();
        ASSERT_EQ(rows.size(), reply.writes.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string& path = reply.writes[i].path;
            const bool inside_git = i == 0 || i == 3 || i == 4;
            if (mode == AccessMode::Full) {
                EXPECT_EQ(rows[i].reason, full[i].reason) << path;
                EXPECT_EQ(rows[i].status, full[i].status) << path;
            } else if (inside_git) {
                EXPECT_EQ(rows[i].status, "pending") << path;
                EXPECT_NE(rows[i].reason, ORDINARY) << path;
            }
        }
        EXPECT_EQ(m_project.read(".git/config"), config);
        EXPECT_FALSE(m_project.exists("sub/.Git/hooks/pre-commit"));
        EXPECT_FALSE(m_project.exists("vendor/lib/.GIT"));
    }
    // The user's approval is what writes into .git.
    std::vector<FileAction> rows = actions();
    auto approved = decide_file_action(workspace(), "p1", "c1", rows[0].id, Decision::Approve);
    ASSERT_TRUE(approved) << approved.error();
    EXPECT_EQ(approved->status, "applied");
    EXPECT_EQ(m_project.read(".git/config"), reply.writes[0].content);
}

TEST_F(FinishResponse, RulesThatCannotBeReadHoldBackWritesUnlessAccessIsFull) {
    m_project.folder(".gitignore");  // a folder where the ignore file belongs
    struct Case {
        AccessMode mode;
        std::string reason;
        std::string status;
    };
    const Case cases[] = {
        {AccessMode::Write,
         excluded("Exclusion rules could not be checked: Ignore rules cannot be safely read. "
                  "Review the project's ignore files."),
         "pending"},
        {AccessMode::Full, FULL, "applied"},
    };
    for (const Case& c : cases) {
        exec(
            "DELETE FROM chat_file_actions;"
            "UPDATE chat_messages SET status='pending' WHERE id='m1'");
        set_mode(c.mode);
        auto finished = finish(ParsedReply{"ok", {{"a.md", "A"}}});
        ASSERT_TRUE(finished) << finished.error();
        std::vector<FileAction> rows = actions();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].reason, c.reason);
        EXPECT_EQ(rows[0].status, c.status);
    }
}

TEST_F(FinishResponse, PreviewBudgetCountsPathProposedAndCurrentBytes) {
    set_mode(AccessMode::Full);
    // 4 path bytes + 524,288 proposed + current = 1,048,576 exactly, then one byte more.
    for (size_t current : {size_t{524'284}, size_t{524'285}}) {
        exec(
            "DELETE FROM chat_file_actions;"
            "UPDATE chat_messages SET status='pending',content='' WHERE id='m1'");
        m_project.file("a.md", std::string(current, 'c'));
        auto finished = finish(ParsedReply{"ok", {{"a.md", std::string(524'288, 'p')}}});
        ASSERT_TRUE(finished) << finished.error();
        if (current == 524'284) {
            EXPECT_EQ(message(), "complete|ok");
            ASSERT_EQ(actions().size(), 1u);
            EXPECT_EQ(actions()[0].status, "applied");
        } else {
            EXPECT_EQ(message(), "failed|" + std::string(PREVIEW_BUDGET_EXCEEDED));
            EXPECT_TRUE(actions().empty());
            EXPECT_EQ(m_project.read("a.md"), std::string(current, 'c'));
        }
    }
}

TEST_F(FinishResponse, ARefusedTargetFailsTheWholeReplyWithoutRows) {
    set_mode(AccessMode::Full);
    m_project.file("big.md", std::string(2'097'153, 'b'));
    m_project.file("file", "x");
    ASSERT_EQ(::mkfifo(m_project.at("pipe.md").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string sentence;
    };
    const Case cases[] = {
        {"big.md", "This file exceeds the 2 MiB editor limit. Open it in an external application."},
        {"pipe.md", "Select a text file to edit."},
        {"file/child.md", "A parent path is not a directory."},
        {"new/.quillet-abc123.tmp", "That name is reserved for Quillet's temporary files."},
        {"notes/.quillet-abc123.tmp/minutes.md",
         "That name is reserved for Quillet's temporary files."},
    };
    for (const Case& c : cases) {
        exec("UPDATE chat_messages SET status='pending',content='' WHERE id='m1'");
        auto finished = finish(ParsedReply{"ok", {{"first.md", "1"}, {c.path, "x"}}});
        ASSERT_TRUE(finished) << finished.error();
        EXPECT_EQ(message(), "failed|" + c.sentence) << c.path;
        EXPECT_TRUE(actions().empty()) << c.path;
        EXPECT_FALSE(m_project.exists("first.md")) << c.path;
    }
    EXPECT_FALSE(m_project.exists("new"));
    EXPECT_FALSE(m_project.exists("notes"));
}

TEST_F(FinishResponse, AFileChangedAfterItWasReadFailsItsActionButNotTheReply) {
    set_mode(AccessMode::Write);
    m_project.file("notes.md", "v1");
    FinishSeams seams{[&] { m_project.file("notes.md", "user edit"); }};
    auto finished = finish(ParsedReply{"  ", {{"notes.md", "assistant edit"}}}, &seams);
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(message(), "complete|" + std::string(FILE_CHANGES_TEXT));
    std::vector<FileAction> rows = actions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "failed");
    EXPECT_TRUE(rows[0].error.has_value());
    EXPECT_EQ(m_project.read("notes.md"), "user edit");
}

TEST_F(FinishResponse, StoresTheOutcomeOnlyWhileTheMessageIsPending) {
    set_mode(AccessMode::Write);
    // Finishing the same message a second time, with its rows already there.
    auto first = finish(ParsedReply{"one", {{"a.md", "A"}}});
    ASSERT_TRUE(first) << first.error();
    exec("UPDATE chat_messages SET status='pending' WHERE id='m1'");
    auto second = finish(ParsedReply{"two", {{"b.md", "B"}}});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(message(), "failed|" + std::string(FILE_ACTIONS_ALREADY_PREPARED));
    ASSERT_EQ(actions().size(), 1u);
    EXPECT_FALSE(m_project.exists("b.md"));

    // A stopped message is left as it is: no text, no row, no file, no newer chat time.
    exec(
        "DELETE FROM chat_file_actions; UPDATE chats SET updated_at=1;"
        "UPDATE chat_messages SET status='stopped',content='partial' WHERE id='m1'");
    auto stopped = finish(ParsedReply{"late", {{"c.md", "C"}}});
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(*stopped, FinishResult::NotPending);
    EXPECT_EQ(message(), "stopped|partial");
    EXPECT_TRUE(actions().empty());
    EXPECT_FALSE(m_project.exists("c.md"));
    EXPECT_EQ(query("SELECT updated_at FROM chats WHERE id='c1'"), "1");

    // The pending test also checks the project of the chat.
    exec("UPDATE chat_messages SET status='pending' WHERE id='m1'");
    auto other_project =
        finish_assistant_response(workspace(), "c1", "m1", std::nullopt, ParsedReply{"x", {}});
    ASSERT_TRUE(other_project) << other_project.error();
    EXPECT_EQ(*other_project, FinishResult::NotPending);
    EXPECT_EQ(message(), "pending|partial");
}

TEST_F(FinishResponse, StoresTheFinalStatusByOutcome) {
    set_mode(AccessMode::Full);
    struct Case {
        const char* name;
        const char* chat;
        const char* message;
        bool global;
        TurnOutcome outcome;
        std::string stored;
    };
    const Case cases[] = {
        {"a failed turn", "c1", "m1", false, fail("The AI request timed out."),
         "failed|The AI request timed out."},
        {"text kept untrimmed", "c1", "m1", false, ParsedReply{"  hi \n", {}}, "complete|  hi \n"},
        {"writes in a global chat", "g1", "g", true, ParsedReply{"x", {{"a.md", "A"}}},
         "failed|" + std::string(WRITES_NEED_PROJECT)},
        {"global text", "g1", "g", true, ParsedReply{"answer", {}}, "complete|answer"},
        {"invalid writes checked again", "c1", "m1", false, ParsedReply{"x", {{"../out.md", "A"}}},
         "failed|Path traversal and empty path components are not allowed."},
    };
    for (const Case& c : cases) {
        exec(std::string("UPDATE chats SET updated_at=1; UPDATE chat_messages SET "
                         "status='pending',content='' WHERE id='") +
             c.message + "'");
        auto finished = finish_assistant_response(
            workspace(), c.chat, c.message,
            c.global ? std::nullopt : std::optional<std::string>("p1"), c.outcome);
        ASSERT_TRUE(finished) << c.name << ": " << finished.error();
        EXPECT_EQ(*finished, FinishResult::Stored) << c.name;
        EXPECT_EQ(message(c.message), c.stored) << c.name;
        EXPECT_NE(query(std::string("SELECT updated_at FROM chats WHERE id='") + c.chat + "'"), "1")
            << c.name;
    }
    EXPECT_EQ(query("SELECT COUNT(*) FROM chat_file_actions"), "0");
    EXPECT_FALSE(m_project.exists("a.md"));

    // An archived chat refuses the preparation.
    exec(
        "UPDATE chats SET archived=1 WHERE id='c1';"
        "UPDATE chat_messages SET status='pending' WHERE id='m1'");
    auto archived = finish(ParsedReply{"x", {{"a.md", "A"}}});
    ASSERT_TRUE(archived) << archived.error();
    EXPECT_EQ(message(), "failed|" + std::string(FILE_ACTION_CHAT_ARCHIVED));
}

}  // namespace
}  // namespace quillet::testing
