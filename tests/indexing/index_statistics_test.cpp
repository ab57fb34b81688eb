// Per-project index statistics: projects without a row, names refreshed from the project, the
// visibility rules, and the settings fingerprint that only a successful pass may change.
#include "indexing/index_statistics.h"

#include <gtest/gtest.h>

#include "support/workspace_fixture.h"

namespace quillet {
namespace {

using IndexStatisticsTest = testing::WorkspaceFixture;

// Saves per-project records and the overall index status, then reads them back after changing the
// stored JSON or reopening the workspace. Projects, sources and records are set up directly in the
// database, so no pass runs and no folder has to exist. In this first test p3 is hidden because
// its source is disconnected, while p2 is merely unavailable and stays in the list.
TEST_F(IndexStatisticsTest, ListsEveryVisibleProjectWithFreshNames) {
    auto source = add_source("s1", "/data/projects");
    auto other = add_source("s2", "/data/gone");
    add_project("p1", source, "alpha");
    add_project("p2", source, "beta");
    add_project("p3", other, "hidden");
    set_connected("s2", false);
    // Wrapping the value in json() stores a real JSON false; a plain 'false' would be stored as a
    // string.
    exec("UPDATE projects SET json=json_set(json,'$.available',json('false')) WHERE id='p2'");

    ProjectIndexStats stored;
    stored.project_id = "p1";
    stored.project_name = "Old name";
    stored.files = 7;
    stored.last_indexed = 42;
    stored.status = "indexed";
    stored.message = "Indexed 7 files.";
    ASSERT_TRUE(save_project_index_stats(workspace(), stored));
    // The alias changes after the record was saved, so "Old name" is stale and the list must take
    // the name from the project instead.
    exec("UPDATE projects SET json=json_set(json,'$.alias','Renamed') WHERE id='p1'");

    auto statistics = load_index_statistics(workspace());
    ASSERT_TRUE(statistics) << statistics.error();
    ASSERT_EQ(statistics->size(), 2u);
    const auto& first = (*statistics)[0];
    EXPECT_EQ(first.project_id, "p1");
    EXPECT_EQ(first.project_name, "Renamed");
    EXPECT_EQ(first.files, 7u);
    EXPECT_EQ(first.status, "indexed");
    EXPECT_EQ(first.message, "Indexed 7 files.");
    // A project without a record is still listed, with the same values never_indexed_stats gives
    // for it.
    EXPECT_EQ((*statistics)[1], never_indexed_stats("p2", "beta"));

    // An empty alias does not count as a name: the list falls back to the project's own name.
    exec("UPDATE projects SET json=json_set(json,'$.alias','') WHERE id='p1'");
    EXPECT_EQ((*load_index_statistics(workspace()))[0].project_name, "alpha");
}

// The first save creates the record with a blank fingerprint. The second one replaces the status
// and message but must leave the fingerprint "abc" alone, since saving progress or an error does
// not mean the project was indexed under new settings.
TEST_F(IndexStatisticsTest, SavingKeepsTheFingerprintAndSkipsDeletedProjects) {
    auto source = add_source("s1", "/data/projects");
    add_project("p1", source, "alpha");
    ProjectIndexStats stats = never_indexed_stats("p1", "alpha");
    stats.status = "running";
    ASSERT_TRUE(save_project_index_stats(workspace(), stats));
    EXPECT_EQ(query("SELECT settings_hash FROM project_indexes WHERE project_id='p1'"), "");

    exec("UPDATE project_indexes SET settings_hash='abc' WHERE project_id='p1'");
    stats.status = "error";
    stats.message = "Failed.";
    ASSERT_TRUE(save_project_index_stats(workspace(), stats));
    EXPECT_EQ(query("SELECT settings_hash FROM project_indexes WHERE project_id='p1'"), "abc");
    EXPECT_EQ(query("SELECT json_extract(json,'$.status') FROM project_indexes"), "error");

    // No project has this id. The save reports success but adds no record, so a project deleted in
    // the meantime causes no error.
    stats.project_id = "deleted";
    EXPECT_TRUE(save_project_index_stats(workspace(), stats));
    EXPECT_EQ(query("SELECT count(*) FROM project_indexes"), "1");
}

// One record that cannot be decoded fails the whole call; p1 is not returned on its own with p2
// silently missing.
TEST_F(IndexStatisticsTest, AnUndecodableRowFailsTheWholeList) {
    auto source = add_source("s1", "/data/projects");
    add_project("p1", source, "alpha");
    add_project("p2", source, "beta");
    exec("INSERT INTO project_indexes(project_id,json) VALUES('p2','{}')");
    auto statistics = load_index_statistics(workspace());
    ASSERT_FALSE(statistics);
    // The expected text comes from decoding the same "{}" directly, so the check holds if the
    // decoder's wording changes and shows that its error is passed on unaltered.
    EXPECT_EQ(statistics.error(), json::read_json<ProjectIndexStats>("{}").error());
}

TEST_F(IndexStatisticsTest, TheStoredStatusComesBackNotRunningAfterARestart) {
    IndexStatus status{.running = true,
                       .files = 5,
                       .projects = 2,
                       .last_indexed = 77,
                       .message = "Indexing alpha…"};
    ASSERT_TRUE(store_index_status(workspace(), status));
    // Pins the exact stored text, including field order, the lastIndexed spelling and the
    // unescaped ellipsis.
    EXPECT_EQ(query("SELECT value FROM kv WHERE key='index'"),
              "{\"running\":true,\"files\":5,\"projects\":2,\"lastIndexed\":77,"
              "\"message\":\"Indexing alpha…\"}");
    // Reopening stands for a restart, after which no pass can still be under way. Only the running
    // flag is reset; the counts, date and message come back as stored.
    reopen();
    status.running = false;
    EXPECT_EQ(*snapshot_index_status(workspace()), status);
}

}  // namespace
}  // namespace quillet
