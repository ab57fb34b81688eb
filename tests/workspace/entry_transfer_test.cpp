/*
 * Copies, removes and moves entries in a temporary project and checks that links are not followed
 * and existing targets are not replaced. Each operation takes an open folder descriptor and a name
 * inside it, so the tests open their folders first.
 */
#include "workspace/entry_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>

#include "base/fs.h"
#include "workspace/atomic_write.h"
#include "workspace/project_fixture.h"

namespace quillet {
namespace {

using testing::ProjectFolder;

// An O_PATH descriptor of a project folder, as the path walk hands them out.
UniqueFd folder_of(const ProjectFolder& project, const std::string& relative = "") {
    // An empty `relative` means the project root. O_DIRECTORY makes the open fail for anything but
    // a folder.
    return UniqueFd(
        ::open((relative.empty() ? project.root() : project.at(relative).string()).c_str(),
               O_PATH | O_DIRECTORY | O_CLOEXEC));
}

TEST(EntryTransfer, CopyAndRemoveNeverFollowLinks) {
    ProjectFolder project;
    project.file("Tree/a.txt", "a");
    std::filesystem::create_directories(project.base() / "outside");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the link is made.
    std::ofstream(project.base() / "outside" / "keep.txt") << "keep";
    project.link("Tree/out", project.base() / "outside");
    UniqueFd root = folder_of(project);
    UniqueFd tree = folder_of(project, "Tree");
    // Here the link is the entry to copy; in the next call it is met inside the tree. Both must be
    // refused.
    EXPECT_EQ(copy_tree_no_links(tree.get(), "out", root.get(), "Copy").error(),
              "Symbolic links and junctions are not followed.");
    Result<void> copied = copy_tree_no_links(root.get(), "Tree", root.get(), "Copy");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), "Symbolic links and junctions are not followed.");
    EXPECT_TRUE(project.exists("Copy"));  // what was copied before the failure stays

    // A pipe has to be recognised by its type, since an ordinary blocking open for reading would
    // wait for a writer.
    ASSERT_EQ(::mkfifo(project.at("pipe").c_str(), 0600), 0);
    EXPECT_EQ(copy_tree_no_links(root.get(), "pipe", root.get(), "pipe2").error(),
              "Special files are not copied.");

    ASSERT_TRUE(remove_tree_no_links(root.get(), "Tree"));
    EXPECT_FALSE(project.exists("Tree"));
    // Removing the tree deletes the link itself and leaves the folder it points to intact.
    EXPECT_TRUE(std::filesystem::exists(project.base() / "outside" / "keep.txt"));
}

TEST(EntryTransfer, MovesNeverReplace) {
    for (bool without_no_replace : {false, true}) {
        ProjectFolder project;
        // Holds the switch for the second round only. It is destroyed at the end of each round, so
        // the setting does not leak into other tests.
        std::optional<ScopedNoReplaceRenameUnsupported> fallback;
        if (without_no_replace)
            fallback.emplace();
        project.file("a.txt", "a");
        project.file("taken.txt", "taken");
        project.file("Folder/x.txt", "x");
        UniqueFd root = folder_of(project);
        EXPECT_EQ(move_without_replace(root.get(), "a.txt", root.get(), "taken.txt").error(),
                  "File exists (os error 17)");
        EXPECT_EQ(project.read("taken.txt"), "taken");
        ASSERT_TRUE(move_without_replace(root.get(), "a.txt", root.get(), "b.txt"));
        EXPECT_EQ(project.read("b.txt"), "a");
        EXPECT_FALSE(project.exists("a.txt"));
        Result<void> folder = move_without_replace(root.get(), "Folder", root.get(), "Moved");
        // With the fallback, files still move but a folder is refused, and its contents must stay
        // where they were.
        if (without_no_replace) {
            ASSERT_FALSE(folder);
            EXPECT_EQ(folder.error(), "Invalid argument (os error 22)");
            EXPECT_TRUE(project.exists("Folder/x.txt"));
        } else {
            ASSERT_TRUE(folder) << folder.error();
            EXPECT_EQ(project.read("Moved/x.txt"), "x");
        }
    }
}

}  // namespace
}  // namespace quillet
