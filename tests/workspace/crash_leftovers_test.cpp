// Temporary files left beside a target by a write that never finished: they are never listed or
// indexed, and the next write into the same folder removes the ones no writer is using (a regular
// file of our exact name pattern, not locked, untouched for the grace period), never anything else.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "indexing/index_walk.h"
#include "workspace/atomic_write.h"
#include "workspace/directory_listing.h"
#include "workspace/project_files.h"
#include "workspace/project_fixture.h"

namespace quillet {
namespace {

using testing::ProjectFolder;

// Sets an entry's modification time `age` seconds into the past (the entry itself, not a target).
void age_entry(const std::filesystem::path& path, time_t age) {
    const time_t then = ::time(nullptr) - age;
    const struct timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

AiExclusionLoader nothing_excluded() {
    return []() -> Result<AiPathClassifier> {
        return AiPathClassifier([](std::string_view, bool) -> Result<std::optional<std::string>> {
            return std::optional<std::string>();
        });
    };
}

TEST(OwnTemporaryName, MatchesOnlyTheExactPattern) {
    struct Case {
        std::string_view name;
        bool own;
    };
    for (const Case& c : std::initializer_list<Case>{
             {".quillet-Ab3xZ9.tmp", true},
             {".quillet-000000.tmp", true},
             {".quillet-Ab3xZ.tmp", false},    // five characters
             {".quillet-Ab3xZ99.tmp", false},  // seven
             {".quillet-Ab3-Z9.tmp", false},   // not a letter or digit
             {".quillet-Ab3xZ9.tmp~", false},
             {"quillet-Ab3xZ9.tmp", false},
             {".quillet-Ab3xZ9.TMP", false},
             {".tmp.quillet-0123456789abcdef", false},
         }) {
        EXPECT_EQ(is_own_temporary_name(c.name), c.own) << c.name;
    }
    EXPECT_TRUE(is_own_temporary_name(PROJECT_TEMPORARY_NAME.generate()));
}

TEST(CrashLeftovers, AreNeitherListedNorIndexed) {
    ProjectFolder project;
    project.file("notes.md", "text");
    project.file("docs/.quillet-Ab3xZ9.tmp", "a whole file left by a crash");
    project.file("docs/.quillet-short.tmp", "not our pattern");

    auto entries = list_project_folder(project.root(), "docs", nothing_excluded());
    ASSERT_TRUE(entries) << entries.error();
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : *entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, std::vector<std::string>{".quillet-short.tmp"});

    std::vector<std::string> walked;
    uint64_t skipped = 0;
    Result<void> walk = walk_project_folder(
        project.root(), GitignoreRules::Ignored, [](const WalkEntry&) { return true; },
        [&](const WalkEntry& entry) -> Result<void> {
            walked.push_back(entry.path);
            return {};
        },
        skipped);
    ASSERT_TRUE(walk) << walk.error();
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(walked,
              (std::vector<std::string>{"", "docs", "docs/.quillet-short.tmp", "notes.md"}));
    EXPECT_EQ(skipped, 0u);
}

TEST(CrashLeftovers, NextWriteRemovesOnlyStaleUnlockedOnes) {
    ProjectFolder project;
    const time_t old = 10 * 60;
    project.file("docs/.quillet-Stale1.tmp", "left by a crash");
    age_entry(project.at("docs/.quillet-Stale1.tmp"), old);
    project.file("docs/.quillet-Fresh1.tmp", "a write that may still be going on");
    project.file("docs/.quillet-Held01.tmp", "a live writer holds it");
    age_entry(project.at("docs/.quillet-Held01.tmp"), old);
    project.file("docs/.quillet-bad.tmp", "not our pattern");
    age_entry(project.at("docs/.quillet-bad.tmp"), old);
    project.folder("docs/.quillet-Dir001.tmp");
    age_entry(project.at("docs/.quillet-Dir001.tmp"), old);
    project.file("outside.txt", "the link's target");
    project.link("docs/.quillet-Link01.tmp", project.at("outside.txt"));
    age_entry(project.at("docs/.quillet-Link01.tmp"), old);
    project.file("other/.quillet-Stale2.tmp", "another folder's leftover");
    age_entry(project.at("other/.quillet-Stale2.tmp"), old);

    // A live writer: its own open file description holds the exclusive lock.
    UniqueFd held(::open(project.at("docs/.quillet-Held01.tmp").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE(write_project_text(project.root(), "docs/a.md", "new", std::nullopt,
                                   Overwrite::IfRevisionMatches));
    EXPECT_EQ(project.read("docs/a.md"), "new");
    EXPECT_FALSE(project.exists("docs/.quillet-Stale1.tmp"));
    for (const char* kept :
         {"docs/.quillet-Fresh1.tmp", "docs/.quillet-Held01.tmp", "docs/.quillet-bad.tmp",
          "docs/.quillet-Dir001.tmp", "docs/.quillet-Link01.tmp", "other/.quillet-Stale2.tmp"})
        EXPECT_TRUE(project.exists(kept)) << kept;
    EXPECT_EQ(project.read("outside.txt"), "the link's target");

    // Once the writer is gone, the next write clears its file too.
    held = UniqueFd();
    ASSERT_TRUE(
        write_project_text(project.root(), "docs/a.md", "newer", std::nullopt, Overwrite::Force));
    EXPECT_FALSE(project.exists("docs/.quillet-Held01.tmp"));
    EXPECT_TRUE(project.exists("docs/.quillet-Fresh1.tmp"));
}

}  // namespace
}  // namespace quillet
