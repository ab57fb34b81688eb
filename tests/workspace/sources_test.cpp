/*
 * Runs the library's source calls against real folders in a temporary directory and the fixture's
 * database. The tests lay out folders, add one as a source so that its plain child folders become
 * project rows, then change the disk or the connection and inspect the returned snapshot or a new
 * listing. After a rename on disk they call reconcile_library before looking at the rows. Labels
 * set through update_project, together with the ids, tell a project that was kept from one that
 * was created anew.
 */
#include "workspace/sources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"
#include "support/workspace_fixture.h"
#include "workspace/project_file_access.h"
#include "workspace/project_labels.h"
#include "workspace/project_rows.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

class Sources : public testing::WorkspaceFixture {
protected:
    // Resolves symbolic links in the temporary path. Stored paths are compared with these as text,
    // so a linked temporary directory would otherwise break the comparisons.
    fs::path root() const { return fs::canonical(m_disk.path()); }
    // Creates missing parents too and accepts a folder that already exists, so tests can call it
    // for nested paths in any order.
    fs::path folder(const std::string& relative) const {
        fs::create_directories(root() / relative);
        return root() / relative;
    }

    // Reports a failed listing with EXPECT and returns an empty list, because ASSERT cannot be
    // used in a function that returns a value.
    std::vector<Project> projects() {
        auto listed = list_connected_projects(workspace());
        EXPECT_TRUE(listed) << listed.error();
        return listed ? *listed : std::vector<Project>{};
    }

    // The pointer leads into the given list, so it must not be used after that list is reassigned
    // or destroyed.
    const Project* project_named(const std::vector<Project>& list, const std::string& name) {
        for (const auto& project : list) {
            if (project.name == name)
                return &project;
        }
        return nullptr;
    }

    // Turns success and refusal into one string, so both kinds of outcome can be checked in the
    // same way.
    std::string add(const std::string& path) {
        auto added = add_library_source(workspace(), path);
        return added ? "ok" : added.error();
    }

private:
    testing::TempFolder m_disk;
};

TEST_F(Sources, AddRefusals) {
    fs::path work = folder("Work");
    testing::write_bytes(root() / "file.txt", "x");
    EXPECT_EQ(add("Work"), "Choose an existing absolute source directory.");
    EXPECT_EQ(add(""), "Choose an existing absolute source directory.");
    EXPECT_EQ(add((root() / "missing").string()),
              "Cannot open source directory: No such file or directory (os error 2)");
    EXPECT_EQ(add((root() / "file.txt").string()), "Project source must be a directory.");
    // Leading spaces, the closing slash, the space and the tab are all dropped. The plain path on
    // the next line is then recognised as the same source.
    EXPECT_EQ(add("  " + work.string() + "/ \t"), "ok");
    EXPECT_EQ(add(work.string()), "This source is already connected.");
    // The folder does not exist yet, so opening it fails before any overlap is looked for. Once it
    // is created below, the same path gets the overlap sentence.
    EXPECT_EQ(add((work / "Client").string()),
              "Cannot open source directory: No such file or "
              "directory (os error 2)");
    folder("Work/Client");
    EXPECT_EQ(add((work / "Client").string()),
              "This source overlaps an existing source. Choose separate root folders.");
    // The overlap is refused in both directions: a folder inside a source, and a folder that
    // contains one.
    EXPECT_EQ(add(root().string()),
              "This source overlaps an existing source. Choose separate root folders.");
    // "Work2" begins with the text "Work" but is a sibling folder. Comparing paths as bare text
    // prefixes would wrongly refuse it.
    EXPECT_EQ(add(folder("Work2").string()), "ok");
}

TEST_F(Sources, OnlyPlainChildFoldersBecomeProjects) {
    fs::path work = folder("Work");
    // Only Alpha may become a project: "inner" lies one level too deep, and the hidden folder, the
    // file and the link beside it are skipped.
    folder("Work/Alpha/inner");
    folder("Work/.git");
    testing::write_bytes(work / "notes.txt", "x");
    // A check that follows links would see a directory here and list Alpha's contents a second
    // time as "Linked".
    fs::create_directory_symlink(work / "Alpha", work / "Linked");
    auto snapshot = add_library_source(workspace(), work.string());
    ASSERT_TRUE(snapshot) << snapshot.error();
    ASSERT_EQ(snapshot->projects.size(), 1u);
    const Project& alpha = snapshot->projects[0];
    EXPECT_EQ(alpha.name, "Alpha");
    EXPECT_EQ(alpha.path, (work / "Alpha").string());
    EXPECT_EQ(alpha.color, "#a7b4d5");
    EXPECT_EQ(alpha.last_opened, 0);
    EXPECT_TRUE(alpha.available);
    struct stat metadata{};
    ASSERT_EQ(::lstat((work / "Alpha").c_str(), &metadata), 0);
    // Modification times are kept in whole milliseconds: seconds times 1000 plus nanoseconds
    // divided by a million, with the remainder dropped.
    EXPECT_EQ(alpha.modified_at,
              metadata.st_mtim.tv_sec * 1000 + metadata.st_mtim.tv_nsec / 1000000);
    ASSERT_EQ(snapshot->sources.size(), 1u);
    EXPECT_EQ(snapshot->sources[0].name, "Work");
    EXPECT_TRUE(snapshot->sources[0].available);
}

TEST_F(Sources, ScanKeepsLabelsThroughRenamesAndRestores) {
    fs::path work = folder("Work");
    folder("Work/Ärger");
    folder("Work/Beta");
    ASSERT_TRUE(add_library_source(workspace(), work.string()));
    // The list is a temporary that lasts to the end of this statement, so the id is copied out and
    // the pointer is not kept.
    std::string id = project_named(projects(), "Ärger")->id;
    ProjectPatch patch;
    patch.client = "ACME";
    ASSERT_TRUE(update_project(workspace(), ProjectId{id}, patch));

    // A case-only rename with non-ASCII letters keeps the project and its labels; the path
    // takes the spelling on disk.
    fs::rename(work / "Ärger", work / "ärger");
    ASSERT_TRUE(reconcile_library(workspace()));
    auto list = projects();
    ASSERT_EQ(list.size(), 2u);
    const Project* renamed = project_named(list, "ärger");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->id, id);
    EXPECT_EQ(renamed->path, (work / "ärger").string());
    EXPECT_EQ(renamed->client, "ACME");

    // Another name leaves the old project unavailable and finds a new one.
    fs::rename(work / "ärger", work / "Gamma");
    ASSERT_TRUE(reconcile_library(workspace()));
    list = projects();
    // Beta, the row whose folder is gone, and the new Gamma make three.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(project_named(list, "ärger")->available);
    EXPECT_EQ(project_named(list, "ärger")->client, "ACME");
    EXPECT_TRUE(project_named(list, "Gamma")->available);
    // Only a change of case counts as the same folder, so Gamma gets an id of its own.
    EXPECT_NE(project_named(list, "Gamma")->id, id);

    // Restoring the folder brings the old project back with its labels.
    fs::rename(work / "Gamma", work / "Ärger");
    // The row was last stored as "ärger" and the folder returns as "Ärger", so finding it again
    // also depends on folding case.
    ASSERT_TRUE(reconcile_library(workspace()));
    list = projects();
    EXPECT_TRUE(project_named(list, "Ärger")->available);
    EXPECT_EQ(project_named(list, "Ärger")->id, id);
}

// Regression: the stored path kept the old spelling, so on a case-sensitive file system every
// file command failed with "Project is unavailable" until the folder was renamed back.
TEST_F(Sources, CaseOnlyRenameCarriesTheNewSpellingIntoThePath) {
    fs::path work = folder("Work");
    folder("Work/alpha");
    testing::write_bytes(work / "alpha" / "notes.md", "kept");
    auto added = add_library_source(workspace(), work.string());
    ASSERT_TRUE(added) << added.error();
    std::string id = added->projects[0].id;
    ProjectPatch patch;
    patch.alias = "Client work";
    ASSERT_TRUE(update_project(workspace(), ProjectId{id}, patch));

    fs::rename(work / "alpha", work / "ALPHA");
    auto scanned = reconcile_library(workspace());
    ASSERT_TRUE(scanned) << scanned.error();
    ASSERT_EQ(scanned->projects.size(), 1u);
    const Project& project = scanned->projects[0];
    EXPECT_EQ(project.id, id);
    EXPECT_EQ(project.alias, "Client work");
    EXPECT_EQ(project.name, "ALPHA");
    EXPECT_EQ(project.path, (work / "ALPHA").string());
    EXPECT_TRUE(project.available);
    auto read = read_file(workspace(), ProjectId{id}, ProjectPath{"notes.md"});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->content, "kept");
}

// Regression: realpath takes a C string, so the text after U+0000 was dropped and the folder
// before it was added.
TEST_F(Sources, APathHoldingNulIsRefused) {
    fs::path source = folder("nulsrc");
    folder("nulsrc/inner");
    // The length is given because a plain C string would end at its first byte and add nothing:
    // one NUL and the ten characters of "/elsewhere" make 11.
    std::string path = source.string() + std::string("\0/elsewhere", 11);
    EXPECT_EQ(add(path), "Cannot open source directory: Invalid argument (os error 22)");
    // The folder named before the NUL does exist, so cutting the path short would have left a row
    // here.
    EXPECT_EQ(query("SELECT count(*) FROM sources"), "0");
}

TEST_F(Sources, UnlistableSourceMarksEverythingUnavailableAndRecovers) {
    fs::path work = folder("Work");
    folder("Work/Alpha");
    ASSERT_TRUE(add_library_source(workspace(), work.string()));
    // Moving the folder away leaves its rows in place: the source and its project are still
    // listed, only marked unavailable. Moving it back is enough to recover, without adding it
    // again.
    fs::rename(work, root() / "Away");
    auto snapshot = reconcile_library(workspace());
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->sources[0].available);
    EXPECT_FALSE(projects()[0].available);
    fs::rename(root() / "Away", work);
    snapshot = reconcile_library(workspace());
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->sources[0].available);
    EXPECT_TRUE(projects()[0].available);
}

TEST_F(Sources, DisconnectAndReconnectKeepIdsAndLabels) {
    fs::path work = folder("Work");
    folder("Work/Alpha");
    auto added = add_library_source(workspace(), work.string());
    ASSERT_TRUE(added);
    std::string source_id = added->sources[0].id;
    std::string project_id = added->projects[0].id;
    ProjectPatch patch;
    patch.alias = "A";
    ASSERT_TRUE(update_project(workspace(), ProjectId{project_id}, patch));

    auto off = set_library_source_connected(workspace(), source_id, false);
    ASSERT_TRUE(off) << off.error();
    // Disconnecting hides the projects but keeps the source in the list. It counts as unavailable
    // although its folder is still on disk.
    EXPECT_TRUE(off->projects.empty());
    EXPECT_FALSE(off->sources[0].connected);
    EXPECT_FALSE(off->sources[0].available);

    // Adding the same folder again re-connects the known row.
    auto again = add_library_source(workspace(), work.string() + "/");
    ASSERT_TRUE(again) << again.error();
    ASSERT_EQ(again->sources.size(), 1u);
    EXPECT_EQ(again->sources[0].id, source_id);
    ASSERT_EQ(again->projects.size(), 1u);
    EXPECT_EQ(again->projects[0].id, project_id);
    EXPECT_EQ(again->projects[0].alias, "A");

    EXPECT_EQ(set_library_source_connected(workspace(), "missing", true).error(),
              "Saved source not found.");
}

TEST_F(Sources, RemoveDeletesRowsButNoFolder) {
    fs::path work = folder("Work");
    folder("Work/Alpha");
    auto added = add_library_source(workspace(), work.string());
    ASSERT_TRUE(added);
    EXPECT_EQ(remove_library_source(workspace(), "missing").error(), "Saved source not found.");
    // Removing an unknown id must leave the existing source alone.
    EXPECT_EQ(query("SELECT count(*) FROM sources"), "1");
    auto removed = remove_library_source(workspace(), added->sources[0].id);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_TRUE(removed->sources.empty());
    // The project rows go together with their source, so none is left pointing at a source that no
    // longer exists.
    EXPECT_EQ(query("SELECT count(*) FROM projects"), "0");
    EXPECT_TRUE(fs::exists(work / "Alpha"));
}

TEST(MillisSinceEpoch, TruncatesAndClampsBeforeNineteenSeventy) {
    // Rounding would give 2000; the part below a millisecond is cut off. On the next line, five
    // seconds before 1970 would be -5000 and is raised to 0.
    EXPECT_EQ(millis_since_epoch(1, 999'999'999), 1999);
    EXPECT_EQ(millis_since_epoch(-5, 0), 0);
}

}  // namespace
}  // namespace quillet
