/*
 * Lists folders of a temporary project and checks what comes back: order, paths, sizes, times, AI
 * exclusion marks and the entry limit. Each test creates its own entries on disk and passes a
 * loader, which supplies the classifier that judges paths. Two kinds of failure are kept apart. A
 * bad request path or an overfull folder fails the whole listing, while exclusion rules that
 * cannot be loaded or applied only mark entries as excluded.
 */
#include "workspace/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "workspace/project_fixture.h"

namespace quillet {
namespace {

using testing::ProjectFolder;

// The classifier's reason must reach the entry word for word, unlike a classifier failure, which
// gets an introductory sentence in front.
constexpr std::string_view PRIVATE_REASON =
    "Private or credential-related path; permission is required to include it.";

// A classifier that excludes every path with a component starting with "secret" and fails for
// paths ending in ".broken".
AiExclusionLoader scripted_exclusions() {
    // Failure is possible at two stages, when the classifier is loaded and when it judges a path.
    // Loading succeeds here; a test below supplies a loader that fails.
    return []() -> Result<AiPathClassifier> {
        return AiPathClassifier(
            [](std::string_view path, bool) -> Result<std::optional<std::string>> {
                // Tested before the "secret" rule, so a path such as "secret.broken" fails instead
                // of being excluded.
                if (path.ends_with(".broken"))
                    return fail(
                        "Ignore rules cannot be safely read. Review the project's ignore "
                        "files.");
                // A match must begin a component: "secret.txt" and "docs/secret.txt" are excluded,
                // "my-secret.txt" is not.
                if (path.starts_with("secret") || path.find("/secret") != path.npos)
                    return std::optional<std::string>(std::string(PRIVATE_REASON));
                return std::optional<std::string>();
            });
    };
}

// Keeps the listing's order, so comparing the result checks the sorting as well as the set of
// entries.
std::vector<std::string> paths_of(const std::vector<DirectoryEntry>& entries) {
    std::vector<std::string> paths;
    for (const DirectoryEntry& entry : entries)
        paths.push_back(entry.path);
    return paths;
}

TEST(ListProjectFolder, OrdersFoldersFirstThenByLowerCasedName) {
    ProjectFolder project;
    // Mixed case makes the sort rule visible: plain byte order would put "C.txt" before
    // "alpha.txt", and "Zeta" before "docs". Names with a leading dot are listed like others.
    for (const char* name : {"C.txt", "alpha.txt", "b.txt", "A.txt", ".gitignore", ".hidden"})
        project.file(name, "x");
    project.folder("Zeta");
    project.folder("docs");
    Result<std::vector<DirectoryEntry>> listed =
        list_project_folder(project.root(), "", scripted_exclusions());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(paths_of(*listed),
              (std::vector<std::string>{"docs", "Zeta", ".gitignore", ".hidden", "A.txt",
                                        "alpha.txt", "b.txt", "C.txt"}));
    // Index 0 is the folder "docs"; index 2 is ".gitignore", the first file after the two folders,
    // holding one byte.
    EXPECT_TRUE((*listed)[0].directory);
    EXPECT_FALSE((*listed)[2].directory);
    EXPECT_EQ((*listed)[2].size, 1u);
}

TEST(ListProjectFolder, EntryPathsFollowTheNormalisedRequestAndLinksAreSkipped) {
    ProjectFolder project;
    project.file("Docs/Sub/note.md", "hello");
    project.folder("Docs/Sub/Inner");
    // Links to a file, to a folder and to nothing: all three are left out without failing the
    // listing.
    project.link("Docs/Sub/to-note", project.at("Docs/Sub/note.md"));
    project.link("Docs/Sub/to-inner", project.at("Docs/Sub/Inner"));
    project.link("Docs/Sub/dangling", project.base() / "nowhere");
    // The request uses a backslash, yet the entry paths come back with forward slashes.
    Result<std::vector<DirectoryEntry>> listed =
        list_project_folder(project.root(), "Docs\\Sub", scripted_exclusions());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(paths_of(*listed), (std::vector<std::string>{"Docs/Sub/Inner", "Docs/Sub/note.md"}));
    EXPECT_EQ((*listed)[1].name, "note.md");
    EXPECT_EQ((*listed)[1].size, 5u);

    struct Case {
        std::string path;
        std::string expected;
    };
    // A trailing slash leaves an empty last component and is refused. A link that is silently
    // skipped as an entry is an error when it is itself the folder asked for.
    const Case refusals[] = {
        {"Docs/", "Path traversal and empty path components are not allowed."},
        {"Docs/Sub/note.md", "Not a directory (os error 20)"},
        {"Docs/Sub/to-inner", "Symbolic links and junctions are not followed."},
        {"Missing",
         "Cannot access " + project.root() + "/Missing: No such file or directory (os error 2)"},
    };
    for (const Case& test_case : refusals) {
        Result<std::vector<DirectoryEntry>> refused =
            list_project_folder(project.root(), test_case.path, scripted_exclusions());
        ASSERT_FALSE(refused) << test_case.path;
        EXPECT_EQ(refused.error(), test_case.expected);
    }
}

TEST(ListProjectFolder, MarksExclusionsAndSurvivesUnreadableRules) {
    ProjectFolder project;
    project.file("secret.txt", "x");
    project.file("plain.txt", "x");
    project.file("rules.broken", "x");
    // Sorting puts the entries in the order plain.txt, rules.broken, secret.txt, which the indexes
    // below rely on.
    Result<std::vector<DirectoryEntry>> listed =
        list_project_folder(project.root(), "", scripted_exclusions());
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_FALSE((*listed)[0].ai_excluded);  // plain.txt
    EXPECT_EQ((*listed)[0].ai_exclusion_reason, std::nullopt);
    // A path that could not be judged counts as excluded, with the failure as its reason, and its
    // neighbours keep their own results.
    EXPECT_TRUE((*listed)[1].ai_excluded);  // rules.broken
    EXPECT_EQ((*listed)[1].ai_exclusion_reason,
              "AI exclusion rules could not be checked: Ignore rules cannot be safely read. Review "
              "the project's ignore files.");
    EXPECT_TRUE((*listed)[2].ai_excluded);  // secret.txt
    EXPECT_EQ((*listed)[2].ai_exclusion_reason, std::string(PRIVATE_REASON));

    // The loader itself fails, so there is no classifier for any path. Even plain.txt must then be
    // marked excluded, while the listing still succeeds.
    AiExclusionLoader unloadable = []() -> Result<AiPathClassifier> {
        return fail("Invalid exclusion pattern [. Use project-relative / paths or globs.");
    };
    listed = list_project_folder(project.root(), "", unloadable);
    ASSERT_TRUE(listed) << listed.error();
    for (const DirectoryEntry& entry : *listed) {
        EXPECT_TRUE(entry.ai_excluded) << entry.path;
        EXPECT_EQ(entry.ai_exclusion_reason,
                  "AI exclusion rules could not be checked: Invalid exclusion pattern [. Use "
                  "project-relative / paths or globs.");
    }
}

TEST(ListProjectFolder, TimesBefore1970AndNamesThatAreNotUtf8) {
    ProjectFolder project;
    project.file("old.txt", "x");
    project.file("new.txt", "x");
    // The hex escape ends at "n" because that is no hex digit; a following letter from a to f
    // would have been taken into it. The byte 0xFF never occurs in valid UTF-8.
    project.file(std::string("bad\xFFname"), "x");
    // One day before the epoch. The first element sets the access time, the second the
    // modification time that the listing reports.
    const timespec before_epoch[2] = {{-86400, 0}, {-86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, project.at("old.txt").c_str(), before_epoch, 0), 0);
    const timespec known[2] = {{1'700'000'000, 987'654'321}, {1'700'000'000, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, project.at("new.txt").c_str(), known, 0), 0);
    Result<std::vector<DirectoryEntry>> listed =
        list_project_folder(project.root(), "", scripted_exclusions());
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].name, "bad\uFFFDname");
    EXPECT_EQ((*listed)[1].path, "new.txt");
    // Seconds and nanoseconds become whole milliseconds: 987,654,321 ns counts as 987 ms, cut off
    // and not rounded up.
    EXPECT_EQ((*listed)[1].modified_at, 1'700'000'000'987);
    EXPECT_EQ((*listed)[2].path, "old.txt");
    // The negative time is reported as 0, not as -86,400,000.
    EXPECT_EQ((*listed)[2].modified_at, 0);
}

TEST(ListProjectFolder, TwentyThousandEntriesBoundary) {
    ProjectFolder project;
    project.folder("Big");
    for (size_t i = 0; i < MAX_LISTED_ENTRIES; ++i) {
        // O_EXCL makes each name a new file, so the count is exact. Each descriptor is closed at
        // once, because thousands of open ones could exceed the process limit.
        int fd = ::open(project.at("Big/f" + std::to_string(i)).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    project.link("Big/zz-link", project.at("Big/f0"));  // links do not count
    Result<std::vector<DirectoryEntry>> listed =
        list_project_folder(project.root(), "Big", scripted_exclusions());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->size(), MAX_LISTED_ENTRIES);
    // The same folder now holds one entry too many, and the listing fails outright instead of
    // returning a shortened list.
    project.file("Big/one-more", "");
    listed = list_project_folder(project.root(), "Big", scripted_exclusions());
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(),
              "This folder has more than 20,000 entries. Open it in the file manager.");
}

}  // namespace
}  // namespace quillet
