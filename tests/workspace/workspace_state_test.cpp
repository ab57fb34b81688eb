// Opening the workspace: the seeded built-in template, the live index status loaded from kv
// "index", and the locks that remember a task that failed while holding them.
#include "workspace/workspace_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/workspace_fixture.h"
#include "workspace/builtin_template.h"

namespace quillet {
namespace {

using WorkspaceStateTest = testing::WorkspaceFixture;

TEST_F(WorkspaceStateTest, NewDatabaseHoldsTheBuiltInTemplateAndDefaults) {
    // Joining all rows into one string makes an extra kv row fail the test. It also shows that no
    // "index" row exists yet, so the status below consists of defaults.
    EXPECT_EQ(query("SELECT group_concat(key || '=' || value) FROM kv"), "onboarding.v1=pending");
    EXPECT_EQ(query("SELECT count(*) FROM templates"), "1");
    std::string stored = query("SELECT json FROM templates WHERE id='default'");
    // The comparison is exact, so the order of the keys and the escaping are fixed along with the
    // text. The placeholders are stored unexpanded.
    EXPECT_EQ(
        stored,
        "{\"id\":\"default\",\"name\":\"Standard project\",\"directories\":[\"Docs\","
        "\"Design\",\"Project info\",\"Invoices\",\"Secure/Access\",\"Secure/Other\","
        "\"Backups\",\"App\"],\"files\":[{\"path\":\"PROJECT.md\",\"content\":\"# "
        "{{name}}\\n\\n**Client:** {{client}}\\n\\n## Overview\\n\\nDescribe the purpose of "
        "this project.\\n\\n## Tasks\\n\\n- [ ] Define the next step\\n\\n## Notes\\n\\n\"}]}");
    auto parsed = json::read_json<Template>(stored);
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed->files.size(), 1u);
    // Counted after parsing, where each escaped line break is one character; the blank line at the
    // end belongs to the content.
    EXPECT_EQ(parsed->files[0].content.size(), 136u);
    EXPECT_TRUE(parsed->files[0].content.ends_with("## Notes\n\n"));

    auto status = snapshot_index_status(workspace());
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->running);
    EXPECT_EQ(status->files, 0u);
    EXPECT_EQ(status->projects, 0u);
    EXPECT_EQ(status->last_indexed, 0);
    EXPECT_EQ(status->message, "");
}

TEST_F(WorkspaceStateTest, AnEditedDefaultTemplateSurvivesRestarts) {
    // Edits the row under its fixed id, so a start that wrote the built-in template again would
    // overwrite it.
    exec(
        "UPDATE templates SET json='{\"id\":\"default\",\"name\":\"Mine\",\"directories\":[],"
        "\"files\":[]}' WHERE id='default'");
    reopen();
    // The second restart shows that the first left the workspace in a state that also keeps the
    // edit.
    reopen();
    EXPECT_EQ(query("SELECT json FROM templates WHERE id='default'"),
              "{\"id\":\"default\",\"name\":\"Mine\",\"directories\":[],\"files\":[]}");
}

TEST_F(WorkspaceStateTest, LoadsTheStoredIndexStatusLeniently) {
    struct Case {
        std::string stored;  // empty: no row
        bool expect_stored_values;
    };
    // A missing row, text that is not JSON and a field of the wrong type all give the defaults,
    // and the workspace still opens. Only the last row is taken over.
    const Case cases[] = {
        {"", false},
        {"not json", false},
        {"{\"running\":\"yes\"}", false},
        {"{\"running\":true,\"files\":12,\"projects\":3,\"lastIndexed\":99,\"message\":\"Busy\"}",
         true},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.stored);
        exec("DELETE FROM kv WHERE key='index'");
        if (!test_case.stored.empty()) {
            // The lock is confined to this block, so it is released before reopen() replaces the
            // workspace.
            auto database = lock_database(workspace());
            ASSERT_TRUE(database);
            ASSERT_TRUE(
                (*database)->run("INSERT INTO kv(key,value) VALUES('index',?1)", test_case.stored));
        }
        reopen();
        auto status = snapshot_index_status(workspace());
        ASSERT_TRUE(status);
        // This holds for the last case too, although it stores running as true: the counts and the
        // message survive a restart, the running flag does not.
        EXPECT_FALSE(status->running);
        if (test_case.expect_stored_values) {
            EXPECT_EQ(status->files, 12u);
            EXPECT_EQ(status->projects, 3u);
            EXPECT_EQ(status->last_indexed, 99);
            EXPECT_EQ(status->message, "Busy");
        } else {
            EXPECT_EQ(status->files, 0u);
            EXPECT_EQ(status->message, "");
        }
    }
}

// Regression: a read of the stored status that failed was taken for no stored status, and the
// program started with an empty one instead of reporting the engine's failure.
TEST_F(WorkspaceStateTest, AFailedReadOfTheStoredIndexStatusFailsTheStart) {
    // A view in place of the table: the row is found, and reading its value fails in the engine.
    exec("DROP TABLE kv; CREATE VIEW kv(key,value) AS SELECT 'index',abs(-9223372036854775807-1)");
    // The smallest 64-bit integer has no positive counterpart, so abs() raises an overflow as soon
    // as the value is computed. Unlike unreadable text in the row, an engine error must stop the
    // opening.
    auto opened = open_workspace(data_folder());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "integer overflow");
}

TEST_F(WorkspaceStateTest, AFailedStepPoisonsTheLockItHeld) {
    try {
        auto database = lock_database(workspace());
        ASSERT_TRUE(database);
        // The exception leaves the block while the guard is alive, and the guard's destruction
        // during unwinding marks the lock as failed.
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    // The mark outlasts the failed step: later attempts get an error instead of data that may be
    // half changed.
    auto database = lock_database(workspace());
    ASSERT_FALSE(database);
    EXPECT_EQ(database.error(), "Database lock failed. Restart the app.");

    try {
        auto assistant = lock_assistant(workspace());
        ASSERT_TRUE(assistant);
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    auto assistant = lock_assistant(workspace());
    ASSERT_FALSE(assistant);
    // The assistant lock reports the general text, while the database lock has a message of its
    // own.
    EXPECT_EQ(assistant.error(), "poisoned lock: another task failed inside");
    // The other locks are independent of the two that failed.
    EXPECT_TRUE(workspace().project_meta_lock.lock());
    EXPECT_TRUE(snapshot_index_status(workspace()));
}

TEST_F(WorkspaceStateTest, TheIndexStatusLockReportsItsFailure) {
    try {
        auto updated = update_index_status(workspace(), [](IndexStatus& status) {
            // The change is made before the throw, so the status is left half updated. The later
            // snapshot must return an error and not the value "half".
            status.message = "half";
            throw std::runtime_error("fault");
        });
        (void)updated;
    } catch (const std::runtime_error&) {
    }
    auto status = snapshot_index_status(workspace());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quillet
