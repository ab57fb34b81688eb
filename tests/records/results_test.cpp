/*
 * Fixes the exact JSON text of the records that carry listings, search hits, file contents, Git
 * state, detected tools and the library snapshot. Each test fills a record in memory, passes it to
 * json::write_json and compares the whole string, so key spelling, key order and left-out keys are
 * all covered. Nothing is read back here. The snapshot test builds most of its expected text from
 * the writers of the nested records, so it checks how they are put together more than what each of
 * them writes. The tests share no state.
 */
#include <gtest/gtest.h>

#include "records/library_snapshot.h"
#include "records/results.h"

namespace quillet {
namespace {

// `aiExcluded` is written in both cases, but an empty reason drops its key altogether instead of
// writing null.
TEST(DirectoryEntry, WritesTheReasonOnlyForAnExcludedEntry) {
    // Filled by position, so these initialisers depend on the order of the members in
    // DirectoryEntry.
    DirectoryEntry plain{"a.md", "docs/a.md", false, 12, 1700000000123, false, std::nullopt};
    EXPECT_EQ(json::write_json(plain),
              R"({"name":"a.md","path":"docs/a.md","directory":false,"size":12,)"
              R"("modifiedAt":1700000000123,"aiExcluded":false})");

    // The zero time is still written; only the empty optional is left out.
    DirectoryEntry excluded{".env",
                            ".env",
                            false,
                            40,
                            0,
                            true,
                            "Private or credential-related path; permission is required to "
                            "include it."};
    EXPECT_EQ(json::write_json(excluded),
              R"({"name":".env","path":".env","directory":false,"size":40,"modifiedAt":0,)"
              R"("aiExcluded":true,"aiExclusionReason":"Private or credential-related path; )"
              R"(permission is required to include it."})");

    // An empty listing is an empty array, not null.
    EXPECT_EQ(json::write_json(std::vector<DirectoryEntry>{}), "[]");
}

// No key is dropped for an empty value: the project hit has no path and no excerpt, yet both
// appear as "". The match kind is written as a lower-case name, and the ellipsis stays raw UTF-8.
TEST(SearchHit, WritesAllEightKeys) {
    SearchHit content_hit{"p1",      "Client work",           "docs/notes/plan.md",
                          "plan.md", "the first … milestone", false,
                          2,         MatchKind::Content};
    EXPECT_EQ(json::write_json(content_hit),
              R"({"projectId":"p1","projectName":"Client work","path":"docs/notes/plan.md",)"
              R"("name":"plan.md","excerpt":"the first … milestone","directory":false,)"
              R"("depth":2,"matchKind":"content"})");
    SearchHit project_hit{"p2", "Atlas", "", "Atlas", "", true, 0, MatchKind::Exact};
    EXPECT_EQ(json::write_json(std::vector<SearchHit>{project_hit}),
              R"([{"projectId":"p2","projectName":"Atlas","path":"","name":"Atlas","excerpt":"",)"
              R"("directory":true,"depth":0,"matchKind":"exact"}])");
}

TEST(FileContentAndGitInfo, AreWrittenInDeclarationOrder) {
    // The content ends in a real line break, which the writer has to escape; in the raw string
    // below, `\n` is a backslash and an n.
    FileContent file{"PROJECT.md", "# Atlas\n",
                     "1b4f0e9851971998e732078544c96b36c3d01cedf7caa332359d6f1d83567014"};
    EXPECT_EQ(json::write_json(file),
              R"({"path":"PROJECT.md","content":"# Atlas\n","revision":)"
              R"("1b4f0e9851971998e732078544c96b36c3d01cedf7caa332359d6f1d83567014"})");

    // `message` is not set and is still written as "".
    GitInfo info;
    info.available = true;
    info.is_repo = true;
    info.branch = "main";
    // The leading space of the first entry is part of the text and must survive.
    info.changes = {" M src/app.ts", "?? notes.md"};
    info.commits = {GitCommit{"3f2a9c1", "Ada", "2026-12-01", "Add \"search\" view"}};
    EXPECT_EQ(json::write_json(info),
              R"({"available":true,"isRepo":true,"branch":"main",)"
              R"("changes":[" M src/app.ts","?? notes.md"],"commits":[{"hash":"3f2a9c1",)"
              R"("author":"Ada","date":"2026-12-01","subject":"Add \"search\" view"}],)"
              R"("message":""})");

    // Starts from the member defaults: a false flag, an empty branch and two empty lists, all of
    // which are written.
    GitInfo not_repo;
    not_repo.available = true;
    not_repo.message = "This project is not a Git repository.";
    EXPECT_EQ(json::write_json(not_repo),
              R"({"available":true,"isRepo":false,"branch":"","changes":[],"commits":[],)"
              R"("message":"This project is not a Git repository."})");
}

TEST(DetectedTools, AreWrittenInByteOrderOfTheirIds) {
    // Filled in the reverse of the expected order, so the output shows that keys are sorted and
    // not kept as inserted. The second letters decide: l, o, u.
    DetectedTools tools;
    tools["cursor"] = DetectedTool{true, false};
    tools["codex"] = DetectedTool{false, true};
    tools["claude"] = DetectedTool{false, false};
    EXPECT_EQ(json::write_json(tools),
              R"({"claude":{"desktop":false,"cli":false},"codex":{"desktop":false,"cli":true},)"
              R"("cursor":{"desktop":true,"cli":false}})");
}

// The top-level keys are spelled out, while most nested records are expected to look just as their
// own writers put them out alone.
TEST(LibrarySnapshot, WritesItsFiveKeysWithTheNestedWriters) {
    LibrarySnapshot snapshot;
    snapshot.sources = {Source{"s1", "/home/ada/Clients", "Clients", true, true},
                        Source{"s2", "/mnt/old", "old", false, false}};
    // The members left unset keep their defaults; serialize_project supplies their text in the
    // expectation, so they need not be listed here.
    Project project;
    project.id = "p1";
    project.source_id = "s1";
    project.path = "/home/ada/Clients/Atlas";
    project.name = "Atlas";
    project.tags = {"maps"};
    snapshot.projects = {project};
    snapshot.templates = {
        Template{"default", "Default", {"docs"}, {}},
        Template{"a-brief", "Brief", {}, {TemplateFile{"BRIEF.md", "# Brief\n"}}}};
    snapshot.settings = default_settings();
    snapshot.index_status = IndexStatus{false, 42, 1, 1700000000000, ""};

    // Kept in a variable because the checks after the comparison search it again.
    const std::string written = json::write_json(snapshot);
    EXPECT_EQ(written,
              R"({"sources":[)" + serialize_source(snapshot.sources[0]) + "," +
                  serialize_source(snapshot.sources[1]) + R"(],"projects":[)" +
                  serialize_project(project) + R"(],"templates":[)" +
                  json::write_json(snapshot.templates[0]) + "," +
                  json::write_json(snapshot.templates[1]) + R"(],"settings":)" +
                  serialize_settings(snapshot.settings) + R"(,"indexStatus":)" +
                  R"({"running":false,"files":42,"projects":1,"lastIndexed":1700000000000,)"
                  R"("message":""}})");
    // The order given by the loader is kept: "default" first although "a-brief" sorts before it.
    EXPECT_LT(written.find(R"("id":"default")"), written.find(R"("id":"a-brief")"));
    // Spelled out by hand, because the comparison above takes its source text from
    // serialize_source and would follow any change made there.
    EXPECT_NE(written.find(R"({"id":"s2","path":"/mnt/old","name":"old","available":false,)"
                           R"("connected":false})"),
              std::string::npos);
}

}  // namespace
}  // namespace quillet
