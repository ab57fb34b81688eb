// Working folders of the program's own: fresh private ".tmp" folders that go when dropped, and the
// start-up sweep that removes exactly the folders nobody holds any more.
#include "base/work_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "support/temp_folder.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(WorkFolder, APrivateFreshFolderThatGoesWithItsContent) {
    TempFolder temp;
    fs::path root = temp.path() / "data" / "word-work";
    std::string path;
    {
        auto first = WorkFolder::create(root.string());
        auto second = WorkFolder::create(root.string());
        ASSERT_TRUE(first) << first.error();
        ASSERT_TRUE(second) << second.error();
        path = first->path();
        EXPECT_EQ(fs::path(path).parent_path(), root);
        EXPECT_TRUE(WORK_FOLDER_NAME.matches(fs::path(path).filename().string())) << path;
        EXPECT_NE(path, second->path());
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        fs::create_directories(fs::path(path) / "lo-profile" / "user");
        std::ofstream(fs::path(path) / "document.pdf") << "%PDF-";
        WorkFolder moved = std::move(*first);
        EXPECT_EQ(moved.path(), path);
        EXPECT_TRUE(first->path().empty());
    }
    EXPECT_TRUE(fs::is_empty(root));

    std::ofstream(temp.path() / "a-file") << "x";
    auto blocked = WorkFolder::create((temp.path() / "a-file" / "word-work").string());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

TEST(WorkFolder, TheSweepRemovesOnlyFoldersNobodyHolds) {
    TempFolder temp;
    fs::path root = temp.path() / "word-work";
    EXPECT_EQ(remove_abandoned_work_folders(root.string()), 0u) << "a missing root is fine";

    auto held = WorkFolder::create(root.string());
    ASSERT_TRUE(held) << held.error();
    // What a process that died mid-render leaves: a folder of the same naming, unlocked.
    fs::create_directories(root / ".tmpAb12Cd" / "lo-profile");
    std::ofstream(root / ".tmpAb12Cd" / "document.docx") << "copy";
    // Entries of other names, and a file of the naming, are not the sweep's.
    fs::create_directories(root / ".tmpAb12C");
    fs::create_directories(root / "kept");
    std::ofstream(root / ".tmpZz99Yy") << "file";

    EXPECT_EQ(remove_abandoned_work_folders(root.string()), 1u);
    EXPECT_FALSE(fs::exists(root / ".tmpAb12Cd"));
    EXPECT_TRUE(fs::exists(held->path()));
    for (const char* name : {".tmpAb12C", "kept", ".tmpZz99Yy"})
        EXPECT_TRUE(fs::exists(root / name)) << name;
}

}  // namespace
}  // namespace quillet
