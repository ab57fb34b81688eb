// The index pass on real folders: rows and depths, incremental detection observed through
// triggers, kept folder listings, .gitignore handling, exclusion counts, batches, and the
// summary sentences.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "base/clock.h"
#include "base/folder_listings.h"
#include "base/fs.h"
#include "base/json_codec.h"
#include "base/text.h"
#include "index_fixture.h"
#include "indexing/index_content.h"
#include "indexing/index_seams.h"

namespace quillet::testing {
namespace {

// Runs real index passes over project folders written to disk, then reads the stored rows, texts
// and per-project records back and compares them. A test writes its files, calls refresh for a
// baseline, changes something on disk or in the project's stored JSON, and refreshes again, so the
// order of changes and passes is part of what is tested. Where the stored result cannot tell
// skipped work from repeated work, scoped checkpoint hooks count content reads and database
// triggers log the writes. Settings put in place with set_index_settings apply to the passes that
// follow within the same test.
class IndexPass : public IndexFixture {};

TEST_F(IndexPass, ARootFileGivesTheProjectRowAndOneFileRow) {
    Project project = make_project("p1", "alpha");
    project.alias = "Alpha Project";
    // The alias is written into the project's stored JSON before the pass, because changing the
    // local Project object alone would not reach the database.
    exec("UPDATE projects SET json='" + json::write_json(project) + "' WHERE id='p1'");
    write(project, "notes.md", "plan the launch");

    auto status = refresh();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->message, "Refreshed 1 projects. No global file-count limit.")
        << stats_of("p1").message;
    EXPECT_FALSE(status->running);
    EXPECT_EQ(status->files, 1u);
    EXPECT_EQ(status->projects, 1u);

    auto rows = rows_of("p1");
    ASSERT_EQ(rows.size(), 2u);
    // The project itself is the first row: empty path, depth 0, size 0, and the alias as its name.
    // A file directly in the project folder is therefore at depth 1.
    EXPECT_EQ(rows[0].path, "");
    EXPECT_EQ(rows[0].name, "Alpha Project");
    EXPECT_EQ(rows[0].directory, 1);
    EXPECT_EQ(rows[0].depth, 0);
    EXPECT_EQ(rows[0].size, 0);
    EXPECT_EQ(rows[1].path, "notes.md");
    EXPECT_EQ(rows[1].name, "notes.md");
    EXPECT_EQ(rows[1].directory, 0);
    EXPECT_EQ(rows[1].depth, 1);
    // The size is in bytes: "plan the launch" has 15.
    EXPECT_EQ(rows[1].size, 15);
    EXPECT_EQ(rows[1].content_state, 1);
    EXPECT_EQ(content_of("p1", "notes.md"), "plan the launch");

    ProjectIndexStats stats = stats_of("p1");
    EXPECT_EQ(stats.status, "indexed");
    EXPECT_EQ(stats.project_name, "Alpha Project");
    // The project folder counts as a folder, so a project without subfolders still reports 1.
    EXPECT_EQ(stats.folders, 1u);
    EXPECT_EQ(stats.files, 1u);
    EXPECT_EQ(stats.content_files, 1u);
    EXPECT_EQ(stats.skipped_files, 0u);
    EXPECT_EQ(stats.message, INDEX_PASS_NOTE);
    // The comparison above follows any edit of the constant, so this separately pins the note's
    // length.
    EXPECT_EQ(utf8_length(stats.message), 242u);
    EXPECT_GT(stats.last_indexed, 0);
    // The record keeps the fingerprint of the settings the pass ran with; a later pass under other
    // settings can be told apart by it.
    EXPECT_EQ(query("SELECT settings_hash FROM project_indexes WHERE project_id='p1'"),
              index_settings_fingerprint(plain_settings()));
}

// Three passes follow the baseline: one with nothing changed, one with a file rewritten, one with
// a file removed. The audit triggers show which rows each pass wrote.
TEST_F(IndexPass, UnchangedEntriesAreNeitherOpenedNorRewrittenAndTouchedOnesAreReRead) {
    Project project = make_project("p1", "alpha");
    write(project, "docs/plan.md", "first draft");
    write(project, "docs/deep/data.csv", "a,b\n1,2\n");
    // The explicit length keeps the two zero bytes, at which a string built from the bare literal
    // would end. This file is the one counted as skipped below: it gets a row but no text.
    write(project, "image.png", std::string("\x89PNG\0\0", 6));
    ASSERT_TRUE(refresh());
    ProjectIndexStats first = stats_of("p1");
    // Joining rowid and path exposes a row that was deleted and inserted again under a new rowid,
    // even if its other columns look the same.
    std::string rowids_before = query("SELECT group_concat(rowid||path) FROM files");
    // Installed after the baseline pass so that the baseline's own inserts stay out of the log.
    install_audit();

    int reads = 0;
    {
        // The hook lives only in this block, so the later passes, which do read content, are not
        // counted.
        ScopedIndexCheckpointHook hook([&](IndexCheckpoint point, std::string_view) {
            if (point == IndexCheckpoint::ContentRead)
                ++reads;
            return Result<void>();
        });
        ASSERT_TRUE(refresh());
    }
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(audit_log(), std::vector<std::string>{});
    ProjectIndexStats second = stats_of("p1");
    EXPECT_EQ(std::tie(second.files, second.folders, second.content_files, second.skipped_files),
              std::tie(first.files, first.folders, first.content_files, first.skipped_files));
    EXPECT_EQ(second.files, 3u);
    // The project folder, docs and docs/deep make three.
    EXPECT_EQ(second.folders, 3u);
    EXPECT_EQ(second.content_files, 2u);
    EXPECT_EQ(second.skipped_files, 1u);
    EXPECT_EQ(query("SELECT group_concat(rowid||path) FROM files"), rowids_before);

    // Same size, new modification time: the text is deleted and read again.
    auto plan = folder_of(project) / "docs/plan.md";
    // Both drafts are 11 bytes long, so the size gives nothing away and the modification time has
    // to reveal the change.
    write_bytes(plan, "final draft");
    set_mtime(plan, 1'700'000'000);
    ASSERT_TRUE(refresh());
    // The exact order matters here: the old text goes before the file's row is updated, and the
    // new text comes after it.
    EXPECT_EQ(audit_log(),
              (std::vector<std::string>{"delete text docs/plan.md", "update files docs/plan.md",
                                        "insert text docs/plan.md"}));
    EXPECT_EQ(content_of("p1", "docs/plan.md"), "final draft");
    // The time is stored as nanoseconds in text form: 1,700,000,000 seconds followed by nine
    // zeros.
    EXPECT_EQ(rows_by_path("p1")["docs/plan.md"].modified, "1700000000000000000");

    // A vanished file loses its row and its text.
    std::filesystem::remove(folder_of(project) / "docs/deep/data.csv");
    ASSERT_TRUE(refresh());
    auto log = audit_log();
    // Searched for instead of compared as a whole list, because removing the file also changes the
    // time of docs/deep, which may add entries of its own.
    EXPECT_NE(std::find(log.begin(), log.end(), "delete text docs/deep/data.csv"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "delete files docs/deep/data.csv"), log.end());
    EXPECT_EQ(content_of("p1", "docs/deep/data.csv"), std::nullopt);
}

// Covers two changes that a pass could miss if it looked only for entries whose size or time
// differ: a new display name, and a row whose file no longer exists.
TEST_F(IndexPass, AQuietPassStillFollowsARenamedProjectAndAVanishedEntry) {
    Project project = make_project("p1", "alpha");
    write(project, "docs/a.md", "a");
    write(project, "docs/b.md", "b");
    // A fixed time set before the first pass gives the test a known value to restore later.
    set_mtime(folder_of(project) / "docs", 1'600'000'000);
    ASSERT_TRUE(refresh());

    // Nothing on disk changed, but the display name did.
    project.alias = "Renamed";
    exec("UPDATE projects SET json='" + json::write_json(project) + "' WHERE id='p1'");
    ASSERT_TRUE(refresh());
    EXPECT_EQ(rows_by_path("p1")[""].name, "Renamed");

    // A file gone while its folder keeps its time: no staged entry is changed, yet its row goes.
    std::filesystem::remove(folder_of(project) / "docs/b.md");
    // Removing the file gave the folder a new modification time; this puts back the value the
    // first pass saw.
    set_mtime(folder_of(project) / "docs", 1'600'000'000);
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(rows_by_path("p1").contains("docs/b.md"));
    EXPECT_EQ(content_of("p1", "docs/b.md"), std::nullopt);
    EXPECT_EQ(content_of("p1", "docs/a.md"), "a");
}

// Only the project with a new file may pass through "running", yet every project must end with a
// fresh date. With 300 projects the unchanged records cannot all fit in a single group, so a group
// that is filled or left partly full must still be written.
TEST_F(IndexPass, AQuietPassMarksOnlyChangedProjectsRunningAndStillDatesEveryRecord) {
    // More projects than one group of unchanged records holds.
    constexpr int PROJECTS = 300;
    std::vector<Project> projects;
    for (int number = 0; number < PROJECTS; ++number) {
        projects.push_back(
            make_project("p" + std::to_string(number), "n" + std::to_string(number)));
        write(projects.back(), "a.md", "text " + std::to_string(number));
    }
    ASSERT_TRUE(refresh());
    // The trigger copies the status at each update, so a short-lived "running" stays visible after
    // "indexed" has overwritten it. It is created after the first pass and sees only the second.
    exec(
        "CREATE TABLE record_log(project TEXT, status TEXT);"
        "CREATE TRIGGER record_log_u AFTER UPDATE ON project_indexes BEGIN INSERT INTO "
        "record_log VALUES(new.project_id,json_extract(new.json,'$.status')); END;");
    write(projects[150], "b.md", "new");

    // A fixed clock in milliseconds lets the query below recognise exactly the records dated by
    // this pass.
    ScopedClockOverride clock([] { return int64_t{1'800'000'000'000}; });
    auto status = refresh();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->message, "Refreshed 300 projects. No global file-count limit.");
    EXPECT_EQ(query("SELECT group_concat(project||' '||status) FROM record_log WHERE "
                    "status<>'indexed'"),
              "p150 running");
    // DISTINCT counts projects and not updates, so a record written more than once does not
    // distort the total.
    EXPECT_EQ(query("SELECT COUNT(DISTINCT project) FROM record_log WHERE status='indexed'"),
              std::to_string(PROJECTS));
    // The files=1 condition leaves out p150, which now has two files; hence 299 of the 300 records
    // match.
    EXPECT_EQ(query("SELECT COUNT(*) FROM project_indexes WHERE json_extract(json,'$.lastIndexed')"
                    "=1800000000000 AND json_extract(json,'$.status')='indexed' AND "
                    "json_extract(json,'$.files')=1 AND json_extract(json,'$.folders')=1 AND "
                    "settings_hash='" +
                    index_settings_fingerprint(plain_settings()) + "'"),
              std::to_string(PROJECTS - 1));
    EXPECT_EQ(stats_of("p150").files, 2u);
}

// The added pattern matches neither file, so only the changed fingerprint can explain why both are
// read again. The counter runs on through the whole test: 2 after the changed settings, still 2
// after a repeat with the same settings, and 4 after a forced full pass.
TEST_F(IndexPass, ChangedSettingsMakeTheNextPassFull) {
    Project project = make_project("p1", "alpha");
    write(project, "a.md", "alpha");
    write(project, "b.txt", "beta");
    ASSERT_TRUE(refresh());
    IndexSettings changed = plain_settings();
    changed.file_patterns.push_back("*.tmp");
    set_index_settings(changed);
    int reads = 0;
    ScopedIndexCheckpointHook hook([&](IndexCheckpoint point, std::string_view) {
        reads += point == IndexCheckpoint::ContentRead ? 1 : 0;
        return Result<void>();
    });
    ASSERT_TRUE(refresh());
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(query("SELECT settings_hash FROM project_indexes WHERE project_id='p1'"),
              index_settings_fingerprint(changed));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(reads, 2);
    ASSERT_TRUE(refresh(IndexForce::Full));
    EXPECT_EQ(reads, 4);
}

TEST_F(IndexPass, GitignoreRulesApplyOnlyWhenFollowedAndAreNotCounted) {
    Project project = make_project("p1", "alpha");
    write(project, ".gitignore", "ignored.txt\nbuild/\n");
    write(project, "ignored.txt", "x");
    write(project, "IGNORED.txt", "x");
    write(project, "build/out.txt", "x");
    write(project, "sub/.gitignore", "local.md\n");
    write(project, "sub/local.md", "x");
    write(project, "local.md", "x");
    write(project, ".ignore", "kept.md\n");
    write(project, "kept.md", "x");

    ASSERT_TRUE(refresh());
    auto rows = rows_by_path("p1");
    for (auto absent : {"ignored.txt", "build", "build/out.txt", "sub/local.md"})
        EXPECT_FALSE(rows.contains(absent)) << absent;
    for (auto present : {"IGNORED.txt", "local.md", "kept.md", ".gitignore", ".ignore", "sub"})
        EXPECT_TRUE(rows.contains(present)) << present;
    // Entries hidden by .gitignore are left out of this count, which is why it stays 0 although
    // four paths are absent.
    EXPECT_EQ(stats_of("p1").excluded_entries, 0u);

    IndexSettings settings = plain_settings();
    // The files on disk stay as they were; the changed setting alone must bring the hidden entries
    // back.
    settings.follow_gitignore = false;
    set_index_settings(settings);
    ASSERT_TRUE(refresh());
    rows = rows_by_path("p1");
    for (auto present : {"ignored.txt", "build/out.txt", "sub/local.md"})
        EXPECT_TRUE(rows.contains(present)) << present;
    EXPECT_EQ(stats_of("p1").excluded_entries, 0u);
}

// An excluded folder counts as one entry however much it holds: excluded/ contains a file and a
// subfolder but adds only 1. The folder src/excluded is matched too, so the exclusion also works
// below the top level.
TEST_F(IndexPass, ExcludedEntriesLinksAndUnstorableNamesAreCountedOnce) {
    Project project = make_project("p1", "alpha");
    auto root = folder_of(project);
    write(project, "excluded/one.md", "x");
    write(project, "excluded/deep/two.md", "x");
    write(project, "src/excluded/three.md", "x");
    write(project, "old.bak", "x");
    write(project, ".hidden/visible.md", "x");
    write(project, "target.md", "x");
    std::filesystem::create_symlink(root / "target.md", root / "link.md");
    // The link's target is indexed under its real name, .hidden; a pass that followed the link
    // would list visible.md a second time.
    std::filesystem::create_directory_symlink(root / ".hidden", root / "linked-folder");
    // The byte 0xff cannot occur in valid UTF-8, so this name cannot be stored as text. The next
    // name is valid text but holds a backslash.
    write_bytes(root / "bad\xff.md", "x");
    write_bytes(root / "back\\slash.md", "x");

    ASSERT_TRUE(refresh());
    auto rows = rows_by_path("p1");
    std::vector<std::string> paths;
    for (auto& [path, row] : rows)
        paths.push_back(path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{"", ".hidden", ".hidden/visible.md", "src", "target.md"}));
    // Two excluded folders, one file pattern, two links, two unstorable names.
    EXPECT_EQ(stats_of("p1").excluded_entries, 7u);
}

TEST_F(IndexPass, TheVcsListDecidesWhetherGitInternalsAreIndexed) {
    Project project = make_project("p1", "alpha");
    write(project, ".git/config", "[core]");
    IndexSettings settings = builtin_exclusion_presets();
    set_index_settings(settings);
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(rows_by_path("p1").contains(".git"));
    // The .git folder is counted once and its config file is not counted separately.
    EXPECT_EQ(stats_of("p1").excluded_entries, 1u);

    // Turns off the one list with the id "vcs-os" and keeps the enabled state of the others, so
    // the second result depends on that list alone.
    for (auto& list : settings.profiles)
        list.enabled = list.id == "vcs-os" ? false : list.enabled;
    set_index_settings(settings);
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(rows_by_path("p1").contains(".git/config"));
}

// Waits until the clock that stamps changes has moved past the last change under `root`, so
// the next change cannot carry the same change time as the one a kept listing was made after.
void wait_for_clock_past_changes(const std::filesystem::path& root) {
    timespec latest{};
    auto later = [](const timespec& a, const timespec& b) {
        // Seconds decide first and nanoseconds only break a tie. Equal times are not later, so the
        // wait below ends only once the clock is strictly past the last change.
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    // The iterator yields what lies below the root but not the root itself, so the root is put in
    // first. Links are passed over because is_directory would look through them to their targets.
    std::vector<std::filesystem::path> folders{root};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_directory() && !entry.is_symlink())
            folders.push_back(entry.path());
    for (const auto& folder : folders) {
        struct stat metadata{};
        // A failed assertion leaves only this helper, not the calling test; such assertions also
        // require the function to return void.
        ASSERT_EQ(::lstat(folder.c_str(), &metadata), 0);
        if (later(metadata.st_ctim, latest))
            latest = metadata.st_ctim;
    }
    for (;;) {
        // Linux stamps file changes from this coarse clock, which moves in ticks. The precise
        // clock can run ahead of it, and waiting on that one could end while new changes still get
        // the old stamp.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (later(now, latest))
            return;
        std::this_thread::yield();
    }
}

// After each change a pass using kept listings is compared with a pass that starts from an empty
// cache. The changes build on each other: later ones use the names docs/plan-v2.md and docs/deeper
// that earlier ones created, so they cannot be reordered freely.
TEST_F(IndexPass, KeptFolderListingsSeeEveryChangeAFreshListingSees) {
    Project project = make_project("p1", "alpha");
    auto root = folder_of(project);
    {
        UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listing_trusted_file_system(folder.get()))
            GTEST_SKIP() << "listings are not kept on this file system";
    }
    // A clock far ahead makes every folder settled, so every listing is kept.
    auto ahead = [] {
        // One hour is added to the real time, so a folder changed a moment ago already looks an
        // hour old to the cache.
        timespec now = real_time_now();
        now.tv_sec += 3600;
        return now;
    };
    // The cache is replaced before the first pass, so even the baseline listings are made under
    // the shifted clock.
    workspace().folder_listings = FolderListingCache(LISTING_CACHE_BYTES, ahead);
    write(project, "docs/plan.md", "first draft");
    write(project, "docs/deep/data.csv", "a,b");
    write(project, "src/main.c", "int main;");
    write(project, "notes.md", "notes");
    ASSERT_TRUE(refresh());

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"a file added deep down", [&] { write(project, "docs/deep/new.md", "new"); }},
        {"a file removed", [&] { std::filesystem::remove(root / "notes.md"); }},
        {"a file renamed in its folder",
         [&] { std::filesystem::rename(root / "docs/plan.md", root / "docs/plan-v2.md"); }},
        {"a folder renamed",
         [&] { std::filesystem::rename(root / "docs/deep", root / "docs/deeper"); }},
        {"a folder replaced by a file of its name",
         [&] {
             std::filesystem::remove_all(root / "src");
             write(project, "src", "now a file");
         }},
        {"a file added, its folder's time put back as it was",
         [&] {
             // Restoring the modification time does not restore the change time, which the system
             // moves forward on its own. Only the change time can therefore show that docs has a
             // new entry.
             struct stat before{};
             ASSERT_EQ(::lstat((root / "docs").c_str(), &before), 0);
             write(project, "docs/extra.md", "extra");
             timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, (root / "docs").c_str(), times, 0), 0);
         }},
        {"an ignore file added", [&] { write(project, "docs/.gitignore", "*.csv\n"); }},
        {"a folder emptied and filled again",
         [&] {
             std::filesystem::remove_all(root / "docs/deeper");
             write(project, "docs/deeper/other.md", "other");
         }},
        {"a file's bytes changed", [&] { write(project, "docs/plan-v2.md", "the final draft"); }},
    };
    for (const auto& change : changes) {
        // Has to come before the change: without the wait, the change could carry the same stamp
        // as the kept listing and go unnoticed.
        wait_for_clock_past_changes(root);
        change.apply();
        // Read anew for each change, because the cache, and its counter with it, is replaced
        // further down.
        uint64_t reused = workspace().folder_listings.reused();
        ASSERT_TRUE(refresh()) << change.what;
        // The unchanged folders were not listed again...
        EXPECT_GT(workspace().folder_listings.reused(), reused) << change.what;
        auto kept = rows_of("p1");
        ProjectIndexStats kept_stats = stats_of("p1");
        // ...and a pass that lists every folder afresh finds the index as it is.
        workspace().folder_listings = FolderListingCache(LISTING_CACHE_BYTES, ahead);
        ASSERT_TRUE(refresh()) << change.what;
        EXPECT_EQ(rows_of("p1"), kept) << change.what;
        ProjectIndexStats fresh_stats = stats_of("p1");
        // Only the counts are compared; the date and duration of two passes may differ.
        EXPECT_EQ(std::tie(fresh_stats.files, fresh_stats.folders, fresh_stats.excluded_entries),
                  std::tie(kept_stats.files, kept_stats.folders, kept_stats.excluded_entries))
            << change.what;
    }
    // The two passes could agree on the same wrong result, so the final state is also checked
    // against paths known in advance.
    auto rows = rows_by_path("p1");
    for (auto present : {"docs/plan-v2.md", "docs/extra.md", "docs/deeper/other.md", "src"})
        EXPECT_TRUE(rows.contains(present)) << present;
    for (auto absent : {"notes.md", "docs/plan.md", "docs/deep", "docs/deeper/data.csv",
                        "docs/deeper/new.md", "src/main.c"})
        EXPECT_FALSE(rows.contains(absent)) << absent;
    EXPECT_EQ(content_of("p1", "docs/plan-v2.md"), "the final draft");
}

// With 300 files the staging has to go through more than one batch, and no entry may be lost
// between batches.
TEST_F(IndexPass, LargeProjectsAreStagedInBatchesAndOldTimesReadAsZero) {
    Project project = make_project("p1", "alpha");
    for (int i = 0; i < 300; ++i)
        write(project, "many/file" + std::to_string(i) + ".txt", "word" + std::to_string(i));
    // This is one day before 1970. The negative time is stored as "0" instead of a negative
    // number.
    set_mtime(folder_of(project) / "many/file7.txt", -86'400);
    ASSERT_TRUE(refresh());
    auto rows = rows_by_path("p1");
    // 300 files, the folder "many" and the project's own row.
    EXPECT_EQ(rows.size(), 302u);
    EXPECT_EQ(rows["many/file7.txt"].modified, "0");
    EXPECT_EQ(content_of("p1", "many/file299.txt"), "word299");
    EXPECT_EQ(stats_of("p1").files, 300u);
}

// Calls the sentence builder directly with refreshed and failed counts. The sentence about
// failures appears only when the second count is not zero, and "projects" stays plural even for 1.
TEST_F(IndexPass, SummariesCountRefreshedAndFailedProjects) {
    EXPECT_EQ(index_pass_summary(1, 0), "Refreshed 1 projects. No global file-count limit.");
    EXPECT_EQ(index_pass_summary(2, 1),
              "Refreshed 2 projects. 1 projects could not be read; their previous indexes were "
              "retained. No global file-count limit.");
    EXPECT_EQ(index_pass_summary(0, 0), "Refreshed 0 projects. No global file-count limit.");
}

}  // namespace
}  // namespace quillet::testing
