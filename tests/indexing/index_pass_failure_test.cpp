// Every way a project can fail inside a pass keeps its previous index and records why; faults
// that root privileges or timing make unreachable are injected through the pass's checkpoints.
// A process killed in the middle of a pass is found "interrupted" at the next start.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "app/child_process.h"
#include "base/json_codec.h"
#include "index_fixture.h"
#include "indexing/index_seams.h"
#include "workspace/workspace_db.h"

#include "support/build_paths.h"

namespace quillet::testing {
namespace {

class IndexPassFailure : public IndexFixture {
protected:
    // Two indexed projects; "p2" is the one the tests break.
    void SetUp() override {
        IndexFixture::SetUp();
        m_healthy = make_project("p1", "alpha");
        m_broken = make_project("p2", "beta");
        write(m_healthy, "a.md", "alpha text");
        write(m_broken, "docs/b.md", "beta text");
        ASSERT_TRUE(refresh());
        m_rows_before = rows_of("p2");
        m_stats_before = stats_of("p2");
        // Something new on disk that a successful pass would pick up.
        write(m_broken, "docs/new.md", "newer text");
    }

    // Runs a pass and checks that p2 failed with `error` and kept everything it had.
    void expect_retained(const std::string& error) {
        auto status = refresh();
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(status->message,
                  "Refreshed 1 projects. 1 projects could not be read; their previous indexes "
                  "were retained. No global file-count limit.");
        ProjectIndexStats stats = stats_of("p2");
        EXPECT_EQ(stats.status, "error");
        EXPECT_EQ(stats.message, "Previous index retained: " + error);
        EXPECT_EQ(
            std::tie(stats.files, stats.folders, stats.content_files, stats.last_indexed,
                     stats.duration_ms),
            std::tie(m_stats_before.files, m_stats_before.folders, m_stats_before.content_files,
                     m_stats_before.last_indexed, m_stats_before.duration_ms));
        EXPECT_EQ(rows_of("p2"), m_rows_before);
        EXPECT_EQ(content_of("p2", "docs/b.md"), "beta text");
        EXPECT_EQ(stats_of("p1").status, "indexed");
    }

    Project m_healthy;
    Project m_broken;
    std::vector<FileRow> m_rows_before;
    ProjectIndexStats m_stats_before;
};

TEST_F(IndexPassFailure, AnUnavailableProject) {
    m_broken.available = false;
    exec("UPDATE projects SET json='" + json::write_json(m_broken) + "' WHERE id='p2'");
    expect_retained("Project is unavailable.");
}

TEST_F(IndexPassFailure, AProjectFolderThatIsGone) {
    std::filesystem::rename(folder_of(m_broken), source_dir() / "moved");
    expect_retained("Project is unavailable: No such file or directory (os error 2)");
}

TEST_F(IndexPassFailure, AFolderThatCannotBeListed) {
    std::string sub = (folder_of(m_broken) / "docs").string();
    ScopedIndexCheckpointHook hook([&](IndexCheckpoint point, std::string_view detail) {
        if (point == IndexCheckpoint::ListFolder && detail == sub)
            return Result<void>(fail("Cannot read folder " + sub +
                                     ": Permission denied (os "
                                     "error 13)"));
        return Result<void>();
    });
    expect_retained("Cannot read folder " + sub + ": Permission denied (os error 13)");
}

TEST_F(IndexPassFailure, ADatabaseFailureOnThePassConnection) {
    ScopedIndexCheckpointHook hook([&](IndexCheckpoint point, std::string_view detail) {
        if (point == IndexCheckpoint::PassConnection && detail == "p2")
            return Result<void>(fail("disk I/O error"));
        return Result<void>();
    });
    expect_retained("disk I/O error");
}

TEST_F(IndexPassFailure, AFileThatChangesWhileItIsRead) {
    std::string changing = (folder_of(m_broken) / "docs/new.md").string();
    ScopedIndexCheckpointHook hook([&](IndexCheckpoint point, std::string_view detail) {
        if (point == IndexCheckpoint::ContentRead && detail == changing) {
            std::ofstream(changing, std::ios::app) << " and more";
        }
        return Result<void>();
    });
    expect_retained(changing + " changed during indexing; it will be retried.");
}

TEST_F(IndexPassFailure, ASourceDisconnectedBeforeTheCommitOrBeforeTheRecord) {
    // The second source holds p2 only, so disconnecting it leaves p1 alone.
    Source other = add_source("s2", (source_dir() / "other").string());
    std::filesystem::create_directories(source_dir() / "other");
    exec("UPDATE projects SET source_id='s2' WHERE id='p2'");
    bool disconnect = true;
    ScopedIndexCheckpointHook hook([&](IndexCheckpoint point, std::string_view detail) {
        if (disconnect && point == IndexCheckpoint::BeforeCommit && detail == "p2")
            set_connected(other.id, false);
        return Result<void>();
    });
    // First with p2's new file to commit, then with p2 as stored, whose record waits for the
    // group of unchanged projects.
    for (bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "changed on disk" : "as stored");
        if (!changed) {
            disconnect = false;
            ASSERT_TRUE(refresh());
            m_rows_before = rows_of("p2");
            disconnect = true;
        }
        auto status = refresh();
        ASSERT_TRUE(status) << status.error();
        set_connected(other.id, true);
        EXPECT_EQ(stats_of("p2").message,
                  "Previous index retained: Source was disconnected during the scan.");
        EXPECT_EQ(stats_of("p1").status, "indexed");
        EXPECT_EQ(rows_of("p2"), m_rows_before);
    }
}

TEST_F(IndexPassFailure, ExclusionRulesThatDoNotCompile) {
    IndexSettings broken = plain_settings();
    broken.file_patterns.push_back("a:b");
    auto summary = run_index_pass(workspace(), std::string("p2"), IndexForce::Incremental, broken,
                                  index_settings_fingerprint(broken));
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(*summary,
              "Refreshed 0 projects. 1 projects could not be read; their previous indexes were "
              "retained. No global file-count limit.");
    EXPECT_EQ(stats_of("p2").message,
              "Previous index retained: Invalid exclusion pattern a:b. Use project-relative / "
              "paths or globs.");
    EXPECT_EQ(rows_of("p2"), m_rows_before);
}

TEST_F(IndexPassFailure, AFailedProjectIsReadAgainByTheNextPass) {
    m_broken.available = false;
    exec("UPDATE projects SET json='" + json::write_json(m_broken) + "' WHERE id='p2'");
    ASSERT_TRUE(refresh());
    m_broken.available = true;
    exec("UPDATE projects SET json='" + json::write_json(m_broken) + "' WHERE id='p2'");
    auto status = refresh();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message, "Refreshed 2 projects. No global file-count limit.");
    EXPECT_EQ(stats_of("p2").status, "indexed");
    EXPECT_EQ(content_of("p2", "docs/new.md"), "newer text");
}

// Runs only inside the child process that the next test starts: opens the workspace named by
// the environment and dies by SIGKILL just before the project's transaction.
TEST(IndexPassChild, DiesBeforeTheCommit) {
    const char* folder = std::getenv("QUILLET_INDEX_CHILD_DATA");
    if (folder == nullptr)
        GTEST_SKIP() << "runs only as the child of InterruptedPassIsReportedAfterRestart";
    auto workspace = open_workspace(folder);
    ASSERT_TRUE(workspace) << workspace.error();
    ScopedIndexCheckpointHook hook([](IndexCheckpoint point, std::string_view) {
        if (point == IndexCheckpoint::BeforeCommit)
            std::raise(SIGKILL);
        return Result<void>();
    });
    (void)refresh_index(**workspace, std::nullopt, IndexForce::Full);
    ADD_FAILURE() << "the pass should not have come back";
}

TEST_F(IndexPassFailure, InterruptedPassIsReportedAfterRestart) {
    auto outcome = run_process(
        build_dir() + "/quillet_tests", {"--gtest_filter=IndexPassChild.DiesBeforeTheCommit"},
        child_environment({{"QUILLET_INDEX_CHILD_DATA", data_folder().string()}}));
    EXPECT_EQ(outcome.exit_status, -1) << outcome.out << outcome.err;
    // Killed while the first project was between its running record and its commit.
    EXPECT_EQ(query("SELECT json_extract(json,'$.status') FROM project_indexes WHERE "
                    "project_id='p1'"),
              "running");
    reopen();
    ProjectIndexStats stats = stats_of("p1");
    EXPECT_EQ(stats.status, "error");
    EXPECT_EQ(stats.message, INTERRUPTED_INDEX_MESSAGE);
    EXPECT_EQ(content_of("p1", "a.md"), "alpha text");
    EXPECT_EQ(stats_of("p2").status, "indexed");
    EXPECT_EQ(rows_of("p2"), m_rows_before);
}

}  // namespace
}  // namespace quillet::testing
