/*
 * Exercises the file calls that take a workspace and a project id, find the project's folder and
 * then work inside it. The fixture supplies p1 over a real folder and p2 in a source that is not
 * available. The tests cover project lookup, the path form reported to callers, the write lock and
 * what is checked before it, the making of parent folders, and copying by preview and confirmation
 * token. A revision or token returned by one call is handed to the next, so the order of calls
 * within a test matters.
 */
#include "workspace/project_file_access.h"

#include <gtest/gtest.h>

#include "base/hash.h"
#include "support/workspace_fixture.h"
#include "workspace/project_fixture.h"

namespace quillet {
namespace {

using testing::ProjectFolder;

// Builds a loader whose classifier succeeds for every path with an empty optional, meaning there
// is no reason to exclude it. Loading and classifying each return a Result, so an error in either
// stays distinct from "not excluded".
AiExclusionLoader nothing_excluded() {
    return []() -> Result<AiPathClassifier> {
        return AiPathClassifier([](std::string_view, bool) -> Result<std::optional<std::string>> {
            return std::optional<std::string>();
        });
    };
}

class ProjectFileAccess : public testing::WorkspaceFixture {
protected:
    // m_project is constructed before SetUp runs, so its base folder can already be used as a
    // source path. The project p2 is registered too, but under a source added with false, which
    // sets it apart from an id that was never added.
    void SetUp() override {
        WorkspaceFixture::SetUp();
        Source source = add_source("s1", m_project.base().string());
        add_project("p1", source, "project");
        Source other = add_source("s2", (m_project.base() / "offline").string(), false);
        add_project("p2", other, "gone");
    }

    ProjectFolder m_project;
};

TEST_F(ProjectFileAccess, ProjectsMustExistInAConnectedSource) {
    m_project.file("a.md", "text");
    // A registered project in an unavailable source and an unknown id give the same message, for
    // reading and for listing alike.
    for (const char* id : {"p2", "missing"}) {
        Result<FileContent> read = read_file(workspace(), ProjectId{id}, ProjectPath{"a.md"});
        ASSERT_FALSE(read) << id;
        EXPECT_EQ(read.error(), "Project not found. Refresh your library.");
        Result<std::vector<DirectoryEntry>> listed =
            list_directory_in_project(workspace(), id, "", nothing_excluded());
        ASSERT_FALSE(listed) << id;
        EXPECT_EQ(listed.error(), "Project not found. Refresh your library.");
    }
    // An empty relative path stands for the project folder itself.
    Result<std::string> root = resolve_project_path(workspace(), "p1", "");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(*root, m_project.root());
}

TEST_F(ProjectFileAccess, ReadAndWriteReportTheCallersPathWithForwardSlashes) {
    m_project.file("Docs/a.md", "old");
    Result<FileContent> read = read_file(workspace(), ProjectId{"p1"}, ProjectPath{"Docs\\a.md"});
    ASSERT_TRUE(read) << read.error();
    // The comparison covers path, content and revision together. The path is the one the caller
    // gave, with its backslash turned into a forward slash, and not an absolute path.
    EXPECT_EQ(*read, (FileContent{"Docs/a.md", "old", content_revision("old")}));

    Result<FileContent> written = write_file_in_project(
        workspace(), "p1", "Docs\\a.md", "new", read->revision, Overwrite::IfRevisionMatches);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, (FileContent{"Docs/a.md", "new", content_revision("new")}));
    EXPECT_EQ(m_project.read("Docs/a.md"), "new");

    // This reuses the revision of "old", which the write above made stale by storing "new". A
    // caller that saves repeatedly must pass on the revision returned by its last write.
    Result<FileContent> stale = write_file_in_project(workspace(), "p1", "Docs/a.md", "newer",
                                                      read->revision, Overwrite::IfRevisionMatches);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(),
              "CONFLICT: This file changed on disk. Reload it or explicitly overwrite it.");
}

TEST_F(ProjectFileAccess, ContentChecksComeBeforeTheLockAndAPoisonedLockRefusesWrites) {
    {
        // The inner scope releases the guard before the calls below need the lock. Marking it
        // failed while it is held leaves the lock poisoned for whoever takes it next.
        auto held = workspace().file_write_lock.lock();
        ASSERT_TRUE(held);
        held->mark_failed();
    }
    // The lock is already poisoned here, so getting the size message shows that the content is
    // checked before the lock is taken.
    Result<FileContent> too_big =
        write_file_in_project(workspace(), "p1", "a.md", std::string(EDITOR_LIMIT_BYTES + 1, 'a'),
                              std::nullopt, Overwrite::IfRevisionMatches);
    EXPECT_EQ(too_big.error(), "File exceeds the 2 MiB editor limit.");
    Result<FileContent> poisoned = write_file_in_project(
        workspace(), "p1", "a.md", "x", std::nullopt, Overwrite::IfRevisionMatches);
    EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");
    // A preview changes no files but takes the same lock, so it is refused as well. The lock error
    // is reported even though a.md does not exist.
    Result<FileOperationPreview> preview = preview_file_operation_in_project(
        workspace(), "p1", {FileOperationKind::Delete, {"a.md"}, std::nullopt}, nothing_excluded());
    EXPECT_EQ(preview.error(), "poisoned lock: another task failed inside");
    EXPECT_FALSE(m_project.exists("a.md"));
}

TEST_F(ProjectFileAccess, AssistantWritesMakeTheirParentFolders) {
    // No revision is passed because the file is expected to be new. Both docs and docs/notes are
    // missing and have to be made first.
    Result<FileContent> written = write_project_file_with_parents(
        workspace(), "p1", "docs/notes/today.md", "# Today\n", std::nullopt);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(m_project.read("docs/notes/today.md"), "# Today\n");

    m_project.file("readme.txt", "x");
    // Here readme.txt is a regular file, so it cannot serve as a folder on the way to x.md.
    Result<FileContent> refused =
        write_project_file_with_parents(workspace(), "p1", "readme.txt/x.md", "x", std::nullopt);
    EXPECT_EQ(refused.error(), "A parent path is not a directory.");

    // A temporary name, of the file or of a folder on its way, is refused before any folder is
    // made for it.
    for (const char* path : {"fresh/.quillet-abc123.tmp", "fresh/.quillet-abc123.tmp/minutes.md"}) {
        Result<FileContent> reserved =
            write_project_file_with_parents(workspace(), "p1", path, "x", std::nullopt);
        EXPECT_EQ(reserved.error(), "That name is reserved for Quillet's temporary files.") << path;
        EXPECT_FALSE(m_project.exists("fresh")) << path;
    }
}

TEST_F(ProjectFileAccess, PreviewThenExecuteThroughTheWorkspace) {
    m_project.file("Docs/a.txt", "a");
    m_project.folder("Dest");
    // The same request object goes to the preview and to both execute calls, so only the token
    // differs between the refused and the accepted one.
    const FileOperationRequest request{FileOperationKind::Copy, {"Docs/a.txt"}, "Dest"};
    Result<FileOperationPreview> preview =
        preview_file_operation_in_project(workspace(), "p1", request, nothing_excluded());
    ASSERT_TRUE(preview) << preview.error();
    // A token that did not come from the preview is refused. The refusal does not use up the
    // preview, as its real token still works in the next call.
    Result<FileOperationResult> wrong_token = execute_file_operation_in_project(
        workspace(), "p1", request, std::string(64, '0'), nothing_excluded());
    EXPECT_EQ(wrong_token.error(),
              "The selected items or exclusion rules changed. Review the operation again before "
              "continuing.");
    Result<FileOperationResult> executed = execute_file_operation_in_project(
        workspace(), "p1", request, preview->confirmation_token, nothing_excluded());
    ASSERT_TRUE(executed) << executed.error();
    // Execution reports as completed the same items that the preview showed to the user.
    EXPECT_EQ(executed->completed, preview->items);
    EXPECT_EQ(m_project.read("Dest/a.txt"), "a");

    Result<void> created =
        create_entry_in_project(workspace(), "p1", "Dest/New", NewEntryKind::Folder);
    ASSERT_TRUE(created) << created.error();
    Result<std::vector<DirectoryEntry>> listed =
        list_directory_in_project(workspace(), "p1", "Dest", nothing_excluded());
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    // Listed paths are relative to the project root, not to the listed folder, and the new folder
    // is expected ahead of the file.
    EXPECT_EQ((*listed)[0].path, "Dest/New");
    EXPECT_EQ((*listed)[1].path, "Dest/a.txt");
}

}  // namespace
}  // namespace quillet
