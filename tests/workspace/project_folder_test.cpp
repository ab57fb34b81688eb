// The project folder handle: folders below the project are reached name by name and never
// through a link, the "if present" forms tell a missing folder from a failure, and listing
// yields the names of the folder the walk reached.
#include "workspace/project_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/os_error.h"
#include "workspace/project_fixture.h"

namespace quillet {
namespace {

// A project with a folder chain, a file, a link to a folder outside and a link inside.
class ProjectFolderHandleTest : public ::testing::Test {
protected:
    // Sets up two links with different destinations: `out` leads to a sibling of the project
    // folder, while `a/back` leads to `a/b` inside it. The tests expect the same refusal for both,
    // so the rule is about being a link, not about where the link ends.
    void SetUp() override {
        m_project.file("a/b/inner.txt", "inner");
        m_project.file("top.txt", "top");
        std::filesystem::create_directory(m_project.base() / "outside");
        m_project.link("out", m_project.base() / "outside");
        m_project.link("a/back", m_project.at("a/b"));
    }

    // Always opens the fixture's own root. Tests that need another starting path call
    // `ProjectFolderHandle::open` themselves.
    ProjectFolderHandle open(FolderAccess access) {
        Result<ProjectFolderHandle> handle = ProjectFolderHandle::open(m_project.root(), access);
        EXPECT_TRUE(handle) << handle.error();
        return std::move(*handle);
    }

    testing::ProjectFolder m_project;
};

TEST_F(ProjectFolderHandleTest, FoldersBelowAreReachedOnlyWithoutLinks) {
    const std::string not_folder = os_error_text(ENOTDIR);
    const std::string missing = os_error_text(ENOENT);
    struct Case {
        std::string relative;
        FolderAccess access;
        std::string expected;  // "" for success
        bool present;          // what the "if present" form reports when it does not fail
    };
    // `a//b/` succeeds, so doubled and trailing slashes are tolerated at this level. A plain file
    // and a link both give ENOTDIR, and only a name that does not exist gives ENOENT. The "if
    // present" form turns both errors into an empty optional, which is why every failing row has
    // `present` false.
    const Case cases[] = {
        {"", FolderAccess::Path, "", true},
        {"a/b", FolderAccess::Path, "", true},
        {"a//b/", FolderAccess::List, "", true},
        {"missing/b", FolderAccess::Path, missing, false},
        {"top.txt", FolderAccess::List, not_folder, false},
        {"out", FolderAccess::Path, not_folder, false},
        {"out", FolderAccess::List, not_folder, false},
        {"a/back", FolderAccess::Path, not_folder, false},
    };
    ProjectFolderHandle project = open(FolderAccess::Path);
    for (const Case& test_case : cases) {
        Result<UniqueFd> opened = project.open_folder(test_case.relative, test_case.access);
        EXPECT_EQ(opened ? "" : opened.error(), test_case.expected) << test_case.relative;
        Result<std::optional<UniqueFd>> found =
            project.open_folder_if_present(test_case.relative, test_case.access);
        // The next line reads the optional inside the result, so the result has to hold a value
        // first.
        ASSERT_TRUE(found) << test_case.relative << ": " << found.error();
        EXPECT_EQ(found->has_value(), test_case.present) << test_case.relative;
    }
}

TEST_F(ProjectFolderHandleTest, TheFolderItselfIsOpenedWithoutFollowingALink) {
    // The link is placed in the base folder, beside the project, so the fixture's destructor
    // removes it too.
    std::string linked = (m_project.base() / "linked").string();
    std::filesystem::create_symlink(m_project.root(), linked);
    // The link's target is a real folder that can be opened, so ENOTDIR here can only come from
    // refusing to follow the last component.
    Result<ProjectFolderHandle> through_link =
        ProjectFolderHandle::open(linked, FolderAccess::List);
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error(), os_error_text(ENOTDIR));

    for (const std::string& absent : {linked, (m_project.base() / "gone").string()}) {
        Result<std::optional<ProjectFolderHandle>> found =
            ProjectFolderHandle::open_if_present(absent, FolderAccess::Path);
        ASSERT_TRUE(found) << found.error();
        EXPECT_FALSE(found->has_value()) << absent;
    }
}

TEST_F(ProjectFolderHandleTest, ListingNamesTheReachedFolderAndStatReportsLinksAsThemselves) {
    ProjectFolderHandle project = open(FolderAccess::List);
    Result<DirectoryStream> stream = project.list("a");
    ASSERT_TRUE(stream) << stream.error();
    std::vector<std::string> names;
    // Each name is copied into a string before the next call to `next()`. A null pointer ends the
    // loop, and so does a failed read.
    while (const char* name = stream->next().value_or(nullptr))
        names.emplace_back(name);
    // A folder is read in no guaranteed order, so the names are sorted before they are compared.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "back"}));

    // The entry is looked up relative to the stream's own descriptor. `back` points to a folder,
    // so S_ISLNK holds only if the link itself was examined.
    Result<struct stat> link = stat_entry_at(stream->fd(), "back");
    ASSERT_TRUE(link) << link.error();
    EXPECT_TRUE(S_ISLNK(link->st_mode));
    // Starts as false, so a true value afterwards must have been set by the call.
    bool missing = false;
    Result<struct stat> gone = stat_entry_at(stream->fd(), "gone", &missing);
    EXPECT_FALSE(gone);
    EXPECT_TRUE(missing);
}

}  // namespace
}  // namespace quillet
