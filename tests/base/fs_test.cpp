#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include "app/temp_dir.h"
#include "base/fs.h"

namespace quillet {
namespace {

using testing::read_text_file;
using testing::TempDir;
using testing::write_text_file;

bool has_temporary_entry(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(TEMPORARY_PREFIX))
            return true;
    return false;
}

TEST(AtomicReplaceFile, CreatesAndReplacesKeepingPermissionBits) {
    TempDir dir;
    std::string target = dir / "notes.md";
    ASSERT_TRUE(atomic_replace_file(target, "first"));
    EXPECT_EQ(read_text_file(target), "first");
    struct stat info{};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(atomic_replace_file(target, "second, longer"));
    EXPECT_EQ(read_text_file(target), "second, longer");
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_FALSE(has_temporary_entry(dir.path()));
}

TEST(AtomicReplaceFile, RefusesALinkOrFolderAtTheTarget) {
    TempDir dir;
    write_text_file(dir / "outside.txt", "keep");
    ASSERT_EQ(symlink((dir / "outside.txt").c_str(), (dir / "link.txt").c_str()), 0);
    std::filesystem::create_directory(dir / "folder");

    for (const std::string& name : {std::string("link.txt"), std::string("folder")}) {
        Result<void> result = atomic_replace_file(dir / name, "new");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Not a regular file: " + (dir / name));
    }
    EXPECT_EQ(read_text_file(dir / "outside.txt"), "keep");
    EXPECT_FALSE(has_temporary_entry(dir.path()));
}

TEST(AtomicReplaceFile, MissingFolderGivesTheSystemText) {
    TempDir dir;
    Result<void> result = atomic_replace_file(dir / "missing/file.txt", "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST(WriteNewFileAt, NeverWritesThroughADanglingLinkOrExistingFile) {
    TempDir dir;
    ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "dangling").c_str()), 0);
    write_text_file(dir / "existing", "old");
    UniqueFd folder = open_no_follow(dir.path(), O_RDONLY | O_DIRECTORY).value();

    for (const std::string& name : {std::string("dangling"), std::string("existing")}) {
        Result<void> result = write_new_file_at(folder.get(), name, "new");
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), "File exists (os error 17)");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "target.txt"));
    EXPECT_EQ(read_text_file(dir / "existing"), "old");

    ASSERT_TRUE(write_new_file_at(folder.get(), "fresh", "content"));
    EXPECT_EQ(read_text_file(dir / "fresh"), "content");
}

TEST(RenameNoReplace, MovesOnlyOntoAFreeName) {
    TempDir dir;
    write_text_file(dir / "a", "a");
    write_text_file(dir / "b", "b");
    Result<void> refused = rename_no_replace(dir / "a", dir / "b");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "File exists (os error 17)");
    EXPECT_EQ(read_text_file(dir / "b"), "b");

    ASSERT_TRUE(rename_no_replace(dir / "a", dir / "c"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_EQ(read_text_file(dir / "c"), "a");
}

TEST(RemoveTreeAt, RemovesFoldersButNotWhatLinksPointAt) {
    TempDir dir;
    write_text_file(dir / "keep/file.txt", "keep");
    write_text_file(dir / "tree/sub/file.txt", "x");
    ASSERT_EQ(symlink((dir / "keep").c_str(), (dir / "tree/link").c_str()), 0);
    UniqueFd folder = open_no_follow(dir.path(), O_RDONLY | O_DIRECTORY).value();
    ASSERT_TRUE(remove_tree_at(folder.get(), "tree"));
    EXPECT_FALSE(std::filesystem::exists(dir / "tree"));
    EXPECT_EQ(read_text_file(dir / "keep/file.txt"), "keep");
    EXPECT_TRUE(remove_tree_at(folder.get(), "tree"));  // already gone
}

TEST(PathHelpers, ParentAndJoin) {
    struct Case {
        const char* path;
        const char* parent;
    };
    for (const Case& c : {Case{"/a/b", "/a"}, Case{"/a/b/", "/a"}, Case{"/a", "/"}, Case{"/", ""},
                          Case{"name", ""}}) {
        EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(join_path("/a", "b"), "/a/b");
    EXPECT_EQ(join_path("/a/", "b"), "/a/b");
    EXPECT_EQ(join_path("/", "b"), "/b");
}

TEST(CreateDirectories, CreatesParentsAndRefusesAFileInTheWay) {
    TempDir dir;
    ASSERT_TRUE(create_directories(dir / "x/y/z"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y/z"));
    EXPECT_TRUE(create_directories(dir / "x/y/z"));
    write_text_file(dir / "file", "");
    Result<void> refused = create_directories(dir / "file/sub");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace quillet
