// Temporary folders: fresh private folders that go with their content when dropped or removed,
// and stay when their owner hands them over.
#include "base/temporary_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(TemporaryFolder, APrivateFreshFolderThatGoesWithItsContentWhenDropped) {
    TempFolder temp;
    std::string path;
    {
        // Both folders share parent and prefix, so only the six characters after the prefix can
        // tell them apart.
        auto first = TemporaryFolder::create(temp.path(), "quillet-console-");
        auto second = TemporaryFolder::create(temp.path(), "quillet-console-");
        ASSERT_TRUE(first) << first.error();
        ASSERT_TRUE(second) << second.error();
        path = first->path();
        EXPECT_EQ(fs::path(path).parent_path(), temp.path());
        std::string name = fs::path(path).filename().string();
        EXPECT_TRUE(name.starts_with("quillet-console-")) << name;
        EXPECT_EQ(name.size(), std::string("quillet-console-").size() + 6) << name;
        EXPECT_NE(path, second->path());
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type bits from the mode, leaving the permissions: full access
        // for the owner, none for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Nested content makes the cleanup prove itself recursive, since removing a plain
        // directory fails while it still holds entries.
        fs::create_directories(fs::path(path) / "deep" / "er");
        std::ofstream(fs::path(path) / "deep" / "status") << "0\n";
        // The move empties the source's path, so a single handle stays responsible for the folder.
        // At the end of the scope "moved" is destroyed first, then "second", then the emptied
        // "first".
        TemporaryFolder moved = std::move(*first);
        EXPECT_EQ(moved.path(), path);
        EXPECT_TRUE(first->path().empty());
    }
    // An empty parent shows that both folders went, the moved one and the one that was never
    // moved.
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST(TemporaryFolder, RemoveGoesAtOnceAndKeepHandsTheFolderOver) {
    TempFolder temp;
    auto removed = TemporaryFolder::create(temp.path(), "a-");
    ASSERT_TRUE(removed) << removed.error();
    std::string removed_path = removed->path();
    std::ofstream(fs::path(removed_path) / "run.sh") << "exit 0\n";
    removed->remove();
    EXPECT_FALSE(fs::exists(removed_path));
    EXPECT_TRUE(removed->path().empty());
    removed->remove();  // idempotent

    std::string kept_path;
    {
        auto kept = TemporaryFolder::create(temp.path(), "b-");
        ASSERT_TRUE(kept) << kept.error();
        kept_path = kept->path();
        // Keeping clears the path as removing does, but the folder stays on disk; the check after
        // the scope shows that the destructor left it alone.
        kept->keep();
        EXPECT_TRUE(kept->path().empty());
    }
    EXPECT_TRUE(fs::is_directory(kept_path));
}

TEST(TemporaryFolder, AParentThatIsNoFolderFailsWithTheSystemsText) {
    TempFolder temp;
    // The unnamed stream closes at the end of this statement, so the regular file exists before it
    // is used as a parent.
    std::ofstream(temp.path() / "a-file") << "x";
    auto blocked = TemporaryFolder::create(temp.path() / "a-file", "c-");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace quillet
