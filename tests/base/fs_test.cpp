/*
 * Runs the file helpers against real files in a temporary folder and checks both the returned
 * result and what is left on disk. Operations that can fail return a Result, and several tests
 * compare its error text exactly, so the wording and the error number are part of what is fixed
 * here. Links get special attention: replacing and removing must not reach through them, while the
 * folder test and the canonical path do follow them. Each test builds its own folder and shares no
 * state with the others.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <set>

#include "app/temp_dir.h"
#include "base/fs.h"
#include "base/fs_dir.h"

namespace quillet {
namespace {

using testing::read_text_file;
using testing::TempDir;
using testing::write_text_file;

// Looks at the folder's direct entries without descending, so it finds a leftover temporary file
// only when it sits beside the target. It is called after a successful replacement and after
// refused ones, because neither may leave such a file behind.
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
    // The mask drops the file type bits. A file that did not exist before must come out readable
    // and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // 0640 differs from the 0600 given to a new file, so finding it after the second replacement
    // shows that the bits were taken from the file being replaced.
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

    // The link leads to an ordinary file, so a check that followed it would accept the target. The
    // expected error shows that the entry itself is examined, and its text names the path as it
    // was passed in.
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
    // The missing part is the parent folder, so there is nowhere to create the file. The result is
    // the plain system text for error 2, without the path that the refusal of a link or folder
    // includes.
    Result<void> result = atomic_replace_file(dir / "missing/file.txt", "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST(RenameNoReplace, MovesOnlyOntoAFreeName) {
    TempDir dir;
    write_text_file(dir / "a", "a");
    write_text_file(dir / "b", "b");
    // An ordinary rename would silently replace "b". Here the existing name must win with error
    // 17, and "b" must keep its content.
    Result<void> refused = rename_no_replace_at(AT_FDCWD, dir / "a", AT_FDCWD, dir / "b");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "File exists (os error 17)");
    EXPECT_EQ(read_text_file(dir / "b"), "b");

    ASSERT_TRUE(rename_no_replace_at(AT_FDCWD, dir / "a", AT_FDCWD, dir / "c"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_EQ(read_text_file(dir / "c"), "a");
}

TEST(RemoveTreeAt, RemovesFoldersButNotWhatLinksPointAt) {
    TempDir dir;
    write_text_file(dir / "keep/file.txt", "keep");
    write_text_file(dir / "tree/sub/file.txt", "x");
    // The link inside the tree leads to a folder outside it. A removal that descended through the
    // link would delete keep/file.txt; the link has to be unlinked as an entry of its own.
    ASSERT_EQ(symlink((dir / "keep").c_str(), (dir / "tree/link").c_str()), 0);
    // The removal takes an open parent folder and a name within it, so the descriptor must stay
    // open until the last call below.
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
    // A trailing slash does not count as a level, so "/a/b/" gives "/a" just as "/a/b" does. The
    // root and a bare name have no parent and give an empty string.
    for (const Case& c : {Case{"/a/b", "/a"}, Case{"/a/b/", "/a"}, Case{"/a", "/"}, Case{"/", ""},
                          Case{"name", ""}}) {
        EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(join_path("/a", "b"), "/a/b");
    // Joining puts a single slash between the parts whether or not the folder already ends in one,
    // which also keeps the root from giving "//b".
    EXPECT_EQ(join_path("/a/", "b"), "/a/b");
    EXPECT_EQ(join_path("/", "b"), "/b");
}

TEST(CreateDirectories, CreatesParentsAndRefusesAFileInTheWay) {
    TempDir dir;
    ASSERT_TRUE(create_directories(dir / "x/y/z"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y/z"));
    // Folders that already exist count as success, so callers can repeat the call.
    EXPECT_TRUE(create_directories(dir / "x/y/z"));
    write_text_file(dir / "file", "");
    // Here a regular file stands where a parent folder is needed, so the failure is error 20
    // rather than "File exists".
    Result<void> refused = create_directories(dir / "file/sub");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
}

TEST(PathHelpers, FolderTestAndCanonicalFormFollowLinks) {
    TempDir dir;
    ASSERT_TRUE(create_directories(dir / "real/sub"));
    write_text_file(dir / "file", "");
    std::filesystem::create_symlink(dir / "real", dir / "linked");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    // The temporary folder may itself be reached through a link, so the expected value is resolved
    // too instead of being built from the raw path.
    const std::string real = std::filesystem::canonical(dir / "real").string();
    struct Case {
        std::string path;
        bool folder;
        std::string canonical;  // or the failure
    };
    // In "linked/sub/.." the link leads to real, then sub is entered and left again, which ends at
    // real. The dangling link and the path below a file are simply not folders for is_folder,
    // while canonical_path reports why each failed.
    const Case cases[] = {
        {dir / "real", true, real},
        {dir / "linked/sub/..", true, real},
        {dir / "file", false, std::filesystem::canonical(dir / "file").string()},
        {dir / "dangling", false, "No such file or directory (os error 2)"},
        {dir / "file/x", false, "Not a directory (os error 20)"},
    };
    for (const Case& test_case : cases) {
        EXPECT_EQ(is_folder(test_case.path), test_case.folder) << test_case.path;
        Result<std::string> canonical = canonical_path(test_case.path);
        EXPECT_EQ(canonical ? *canonical : canonical.error(), test_case.canonical)
            << test_case.path;
    }
}

TEST(DirectoryStream, ListsEveryNameAcrossBatchesAndDuplicatesStartAtTheBeginning) {
    TempDir dir;
    std::filesystem::path root = dir.path();
    // Long names, so the listing needs several of the stream's reads.
    std::set<std::string> expected;
    // 600 names of 121 to 123 bytes come to about 73 KB of text before any per-entry overhead.
    for (int number = 0; number < 600; ++number) {
        std::string name = std::string(120, 'n') + std::to_string(number);
        write_text_file(root / name, "x");
        expected.insert(name);
    }
    std::filesystem::create_directory(root / "folder");
    expected.insert("folder");

    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    // Reads until next() gives null, which marks the end. A set alone would hide a name delivered
    // twice, so the count is kept beside it and compared.
    auto names_of = [](DirectoryStream& stream) {
        std::set<std::string> names;
        size_t count = 0;
        while (const char* name = stream.next().value()) {
            names.insert(name);
            ++count;
        }
        EXPECT_EQ(count, names.size()) << "a name was listed twice";
        return names;
    };
    auto first = DirectoryStream::duplicate(folder.get());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(names_of(*first), expected);
    // Reading past the end gives null again; the stream does not start over by itself.
    EXPECT_EQ(first->next().value(), nullptr);
    // The duplicate shares the original's position; a second one still starts over.
    auto second = DirectoryStream::duplicate(folder.get());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(names_of(*second), expected);

    // The last name in the set is a regular file: "folder" sorts before the names that start with
    // "n".
    UniqueFd regular(::open((root / *expected.rbegin()).c_str(), O_RDONLY | O_CLOEXEC));
    auto not_a_folder = DirectoryStream::adopt(std::move(regular));
    // Adopting a descriptor succeeds even when it is not a folder. The error appears at the first
    // next(), so callers must check that result as well.
    ASSERT_TRUE(not_a_folder);
    auto listed = not_a_folder->next();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace quillet
