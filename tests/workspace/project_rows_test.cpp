// Source and project rows: ordering, visibility through connected sources, the one "not found"
// sentence, the upsert's conflict rules, and the lookup by folder under full case folding.
#include "workspace/project_rows.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/workspace_fixture.h"

namespace quillet {
namespace {

using ProjectRowsTest = testing::WorkspaceFixture;

// Keeps the order of the input, so comparing the result with a literal list checks the sorting as
// well as which projects came back.
std::vector<std::string> names(const std::vector<Project>& projects) {
    std::vector<std::string> result;
    for (const auto& project : projects)
        result.push_back(project.name);
    return result;
}

TEST_F(ProjectRowsTest, ListsVisibleProjectsInCaseInsensitivePathOrder) {
    auto source = add_source("s1", "/data/projects");
    auto hidden_source = add_source("s2", "/data/archive");
    // The rows go in out of order. "Beta" tells the possible orders apart: a byte-wise sort would
    // put it before "alpha", because 'B' (0x42) is less than 'a' (0x61).
    add_project("p3", source, "gamma");
    add_project("p1", source, "alpha");
    add_project("p2", source, "Beta");
    add_project("p4", hidden_source, "old");
    set_connected("s2", false);

    auto projects = list_connected_projects(workspace());
    ASSERT_TRUE(projects) << projects.error();
    EXPECT_EQ(names(*projects), (std::vector<std::string>{"alpha", "Beta", "gamma"}));

    // The column is authoritative over the JSON's copy of `connected`.
    auto sources = list_sources(workspace());
    ASSERT_TRUE(sources) << sources.error();
    // The disconnected source is still listed here, although its project is missing from the
    // project listing. It comes first despite being added second, as "/data/archive" sorts before
    // "/data/projects".
    ASSERT_EQ(sources->size(), 2u);
    EXPECT_EQ((*sources)[0].id, "s2");
    EXPECT_FALSE((*sources)[0].connected);
    EXPECT_TRUE((*sources)[1].connected);
}

TEST_F(ProjectRowsTest, LoadProjectSaysNotFoundForMissingAndHiddenProjects) {
    auto source = add_source("s1", "/data/projects");
    add_project("p1", source, "alpha");
    // The alias goes into the row's JSON alone, so finding it at the end shows that hiding and
    // showing the source left the stored record untouched.
    exec("UPDATE projects SET json=json_set(json,'$.alias','Kept') WHERE id='p1'");

    auto missing = load_project(workspace(), "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Project not found. Refresh your library.");

    set_connected("s1", false);
    auto hidden = load_project(workspace(), "p1");
    ASSERT_FALSE(hidden);
    EXPECT_EQ(hidden.error(), "Project not found. Refresh your library.");

    set_connected("s1", true);
    auto back = load_project(workspace(), "p1");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->alias, "Kept");
}

TEST_F(ProjectRowsTest, UndecodableRowsFailTheWholeListing) {
    auto source = add_source("s1", "/data/projects");
    add_project("p1", source, "alpha");
    add_project("p2", source, "beta");
    // This is still valid JSON but holds nothing except an id, so the failure comes from decoding
    // the record. The row of p1 stays readable, yet the listing may not return it by itself.
    exec("UPDATE projects SET json='{\"id\":\"p2\"}' WHERE id='p2'");
    auto projects = list_connected_projects(workspace());
    ASSERT_FALSE(projects);
    auto loaded = load_project(workspace(), "p2");
    ASSERT_FALSE(loaded);
    // A damaged row must not pass for a missing one, and both calls must report the same decoding
    // error.
    EXPECT_NE(loaded.error(), "Project not found. Refresh your library.");
    EXPECT_EQ(projects.error(), loaded.error());
}

TEST_F(ProjectRowsTest, UpsertKeepsTheSourceColumnAndRefusesACaseTwinPath) {
    auto source = add_source("s1", "/data/projects");
    add_source("s2", "/data/other");
    auto project = add_project("p1", source, "Alpha");

    Project twin = project;
    // The new id makes this an insert, so the conflict can only come from the path, which differs
    // from the stored one in case alone.
    twin.id = "p9";
    twin.path = "/data/projects/ALPHA";
    auto refused = upsert_project(workspace(), twin);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "UNIQUE constraint failed: projects.path");
    EXPECT_EQ(query("SELECT count(*) FROM projects"), "1");

    // With a known id the upsert rewrites the JSON but leaves the source_id column alone. The row
    // then holds two answers: the column says "s1", while the loaded record says "s2" because it
    // is read from the JSON.
    project.source_id = "s2";
    project.client = "Acme";
    ASSERT_TRUE(upsert_project(workspace(), project));
    EXPECT_EQ(query("SELECT source_id FROM projects WHERE id='p1'"), "s1");
    auto loaded = load_project(workspace(), "p1");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->source_id, "s2");
    EXPECT_EQ(loaded->client, "Acme");
}

TEST_F(ProjectRowsTest, FindsAProjectByFolderUnderFullCaseFolding) {
    auto source = add_source("s1", "/data/projects");
    add_project("p1", source, "Äpfel");
    // A capital sigma at the end of a word becomes ς in lower case, not σ, so a letter-by-letter
    // mapping that gives σ would miss the path looked up below.
    add_project("p2", source, "ΟΔΟΣ");
    // Two rows whose paths differ only in the case of a letter beyond ASCII (the stored paths'
    // own uniqueness folds ASCII alone): the first row answers for both.
    add_project("p3", source, "Ärger");
    add_project("p4", source, "ärger");
    auto database = lock_database(workspace());
    ASSERT_TRUE(database);
    auto ids = project_ids_by_path(*database);
    ASSERT_TRUE(ids) << ids.error();
    struct Case {
        std::string path;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"/data/projects/äpfel", "p1"}, {"/DATA/PROJECTS/ÄPFEL", "p1"},
        {"/data/projects/οδος", "p2"},  {"/data/projects/apfel", std::nullopt},
        {"/data/projects/ärger", "p3"}, {"/data/projects/ÄRGER", "p3"},
    };
    for (const auto& test_case : cases) {
        // The map is keyed by lower-cased paths, so the probe must go through unicode_lower too. A
        // missing key leaves the id empty: "apfel" finds nothing, since folding case does not
        // remove the dots from "äpfel".
        auto found = ids->find(unicode_lower(test_case.path));
        std::optional<std::string> id;
        if (found != ids->end())
            id = found->second;
        EXPECT_EQ(id, test_case.id) << test_case.path;
    }
}

}  // namespace
}  // namespace quillet
