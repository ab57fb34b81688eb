/*
 * Tests how the folders for the database and the AI data are chosen, and how data from a legacy
 * folder is brought over. resolve_data_dirs turns a set of environment values into the two
 * folders, and the migration tests call migrate_legacy_data_dir directly with a new folder and the
 * name of a marker. The marker drives everything: it tells whether the legacy folder is worth
 * copying and whether the new folder is already complete. The return value is the folder to use,
 * which is the legacy one when the marker did not make it across. Each test that touches files
 * works in its own TempDir.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include "app/data_dirs.h"
#include "app/temp_dir.h"

namespace quillet::app {
namespace {

using testing::read_text_file;
using testing::TempDir;
using testing::write_text_file;
namespace fs = std::filesystem;

constexpr const char* NOT_ABSOLUTE = "QUILLET_DATA_DIR must be an absolute directory path.";

TEST(ResolveDataDirs, DataDirVariableDecidesBothFoldersWithoutMigrating) {
    TempDir home;
    // A legacy database exists, but the variable wins and nothing is examined or created.
    write_text_file(home / "share/com.quillet.desktop/workspace.sqlite3", "legacy");
    DataDirEnvironment environment{.quillet_data_dir = home / "custom",
                                   .xdg_data_home = home / "share",
                                   .xdg_state_home = home / "state",
                                   .home = home.path()};
    // The three other values are all usable, so a wrong order of precedence would show up in the
    // paths below.
    DataDirs dirs = resolve_data_dirs(environment).value();
    EXPECT_EQ(dirs.database_dir, home / "custom");
    EXPECT_EQ(dirs.ai_dir, home / "custom/ai");
    EXPECT_FALSE(fs::exists(home / "custom"));
    EXPECT_FALSE(fs::exists(home / "share/quillet"));
}

TEST(ResolveDataDirs, RefusesADataDirVariableThatIsNotAbsolute) {
    // An empty value counts as set and is refused, not treated as absent. The drive and backslash
    // forms are relative paths on this platform, and a tilde is not expanded.
    for (const char* value : {"", "relative/dir", "./here", "C:", "C:data", "\\data", "~/data"}) {
        // The home folder given here is absolute, so falling back to it would appear as an
        // unexpected success.
        DataDirEnvironment environment{.quillet_data_dir = value, .home = "/nonexistent-home"};
        Result<DataDirs> result = resolve_data_dirs(environment);
        ASSERT_FALSE(result) << value;
        EXPECT_EQ(result.error(), NOT_ABSOLUTE) << value;
    }
}

TEST(ResolveDataDirs, FollowsXdgFoldersAndHomeDefaults) {
    TempDir home;
    // HOME is left unset: with both XDG folders absolute it is not needed.
    DataDirEnvironment xdg{.xdg_data_home = home / "d", .xdg_state_home = home / "s"};
    DataDirs dirs = resolve_data_dirs(xdg).value();
    EXPECT_EQ(dirs.database_dir, home / "d/quillet");
    EXPECT_EQ(dirs.ai_dir, home / "s/quillet/ai");

    // Relative XDG values are ignored in favour of the home defaults.
    DataDirEnvironment defaults{.xdg_data_home = "rel", .xdg_state_home = "", .home = home.path()};
    // Here an empty value is passed over just like a relative one, unlike the empty
    // QUILLET_DATA_DIR above, which is an error.
    dirs = resolve_data_dirs(defaults).value();
    EXPECT_EQ(dirs.database_dir, home / ".local/share/quillet");
    EXPECT_EQ(dirs.ai_dir, home / ".local/state/quillet/ai");
    // With nothing to migrate, resolving only names the folders and does not create them.
    EXPECT_FALSE(fs::exists(home / ".local"));

    Result<DataDirs> no_home = resolve_data_dirs(DataDirEnvironment{});
    ASSERT_FALSE(no_home);
    EXPECT_EQ(no_home.error(),
              "Cannot find the per-user data folder: HOME is not set to an absolute path.");
}

TEST(MigrateLegacyDataDir, CopiesTheWholeLegacyFolderOnce) {
    TempDir root;
    write_text_file(root / "com.quillet.desktop/workspace.sqlite3", "db");
    // SQLite's write-ahead log can hold committed changes that are not yet in the database file,
    // so a copy without it could lose data.
    write_text_file(root / "com.quillet.desktop/workspace.sqlite3-wal", "wal");
    write_text_file(root / "com.quillet.desktop/nested/deeper/file.txt", "deep");
    // An empty folder shows that folders are copied for their own sake, not just as parents of
    // files.
    fs::create_directories(root / "com.quillet.desktop/empty");

    // The legacy folder is not passed in: it is found as com.quillet.desktop beside the new
    // folder.
    EXPECT_EQ(migrate_legacy_data_dir(root / "quillet", "workspace.sqlite3"), root / "quillet");
    EXPECT_EQ(read_text_file(root / "quillet/workspace.sqlite3"), "db");
    EXPECT_EQ(read_text_file(root / "quillet/workspace.sqlite3-wal"), "wal");
    EXPECT_EQ(read_text_file(root / "quillet/nested/deeper/file.txt"), "deep");
    EXPECT_TRUE(fs::is_directory(root / "quillet/empty"));
    // The legacy folder is only read.
    EXPECT_EQ(read_text_file(root / "com.quillet.desktop/workspace.sqlite3"), "db");

    // Later starts use the new folder without copying again.
    write_text_file(root / "com.quillet.desktop/later.txt", "later");
    EXPECT_EQ(migrate_legacy_data_dir(root / "quillet", "workspace.sqlite3"), root / "quillet");
    // The marker in the new folder ends the matter, so a file added to the legacy side afterwards
    // is not picked up.
    EXPECT_FALSE(fs::exists(root / "quillet/later.txt"));
}

TEST(MigrateLegacyDataDir, KeepsNewFilesAndSkipsLinks) {
    TempDir root;
    write_text_file(root / "outside/secret.txt", "outside");
    write_text_file(root / "com.quillet.desktop/workspace.sqlite3", "legacy db");
    write_text_file(root / "com.quillet.desktop/settings.txt", "legacy settings");
    ASSERT_EQ(symlink((root / "outside").c_str(), (root / "com.quillet.desktop/dirlink").c_str()),
              0);
    ASSERT_EQ(symlink((root / "outside/secret.txt").c_str(),
                      (root / "com.quillet.desktop/filelink").c_str()),
              0);
    // The new folder exists but lacks the marker, so the copy still runs and meets a file that is
    // already there.
    write_text_file(root / "quillet/settings.txt", "new settings");

    EXPECT_EQ(migrate_legacy_data_dir(root / "quillet", "workspace.sqlite3"), root / "quillet");
    EXPECT_EQ(read_text_file(root / "quillet/settings.txt"), "new settings");
    EXPECT_EQ(read_text_file(root / "quillet/workspace.sqlite3"), "legacy db");
    // symlink_status looks at the link itself. A plain exists() follows links, so a copied link
    // with a missing target would pass as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "quillet/dirlink")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "quillet/filelink")));
}

TEST(MigrateLegacyDataDir, NothingToMigrate) {
    TempDir root;
    // No legacy folder at all, and a legacy folder without the marker.
    EXPECT_EQ(migrate_legacy_data_dir(root / "quillet", "workspace.sqlite3"), root / "quillet");
    // The legacy folder now exists but has no marker, which still counts as nothing to migrate.
    write_text_file(root / "com.quillet.desktop/other.txt", "x");
    EXPECT_EQ(migrate_legacy_data_dir(root / "quillet", "workspace.sqlite3"), root / "quillet");
    EXPECT_FALSE(fs::exists(root / "quillet"));
    // A legacy marker that is a link is not copied, so the legacy folder is used in place.
    write_text_file(root / "real.sqlite3", "db");
    ASSERT_EQ(symlink((root / "real.sqlite3").c_str(),
                      (root / "com.quillet.desktop/workspace.sqlite3").c_str()),
              0);
    EXPECT_EQ(migrate_legacy_data_dir(root / "quillet", "workspace.sqlite3"),
              root / "com.quillet.desktop");
    // The other file did arrive, so the copy ran. The missing marker alone sends the caller back
    // to the legacy folder.
    EXPECT_TRUE(fs::exists(root / "quillet/other.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "quillet/workspace.sqlite3")));
}

TEST(MigrateLegacyDataDir, AFailedCopyUsesTheLegacyFolderAndNeverLeavesTheMarker) {
    TempDir root;
    write_text_file(root / "com.quillet.desktop/workspace.sqlite3", "db");
    write_text_file(root / "com.quillet.desktop/sub/file.txt", "x");
    // A file where the legacy folder has a folder makes the copy fail part-way.
    write_text_file(root / "quillet/sub", "in the way");
    EXPECT_EQ(migrate_legacy_data_dir(root / "quillet", "workspace.sqlite3"),
              root / "com.quillet.desktop");
    // If the marker were present after a failed copy, the next start would take the half-filled
    // folder for a finished one and the rest of the legacy data would be left behind.
    EXPECT_FALSE(fs::exists(root / "quillet/workspace.sqlite3"));
    // The next start copies again, keeping what is already there, and completes.
    fs::remove(root / "quillet/sub");
    EXPECT_EQ(migrate_legacy_data_dir(root / "quillet", "workspace.sqlite3"), root / "quillet");
    // The obstacle is gone and the marker was still absent, so the second run copies again and
    // fills the gap.
    EXPECT_EQ(read_text_file(root / "quillet/sub/file.txt"), "x");
    EXPECT_EQ(read_text_file(root / "quillet/workspace.sqlite3"), "db");
}

TEST(MigrateLegacyDataDir, ALinkPlantedInTheNewFolderIsNeverWrittenThrough) {
    TempDir root;
    write_text_file(root / "com.quillet.desktop/workspace.sqlite3", "db");
    write_text_file(root / "com.quillet.desktop/sub/file.txt", "x");
    fs::create_directories(root / "quillet");
    fs::create_directories(root / "elsewhere");
    // The link has the name of a real legacy folder, so a copy that followed it would put file.txt
    // into `elsewhere`.
    ASSERT_EQ(symlink((root / "elsewhere").c_str(), (root / "quillet/sub").c_str()), 0);
    // The copy fails at the link: the legacy folder is used and nothing lands elsewhere.
    EXPECT_EQ(migrate_legacy_data_dir(root / "quillet", "workspace.sqlite3"),
              root / "com.quillet.desktop");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    EXPECT_FALSE(fs::exists(root / "quillet/workspace.sqlite3"));
}

// Here the marker is a folder with content of its own. Copied file by file, it would exist before
// its files did, and an interrupted copy would look finished.
TEST(MigrateLegacyDataDir, AMarkerFolderAppearsOnlyComplete) {
    TempDir root;
    write_text_file(root / "com.quillet.desktop/ai/preferences.json", "{}");
    write_text_file(root / "com.quillet.desktop/ai/agents/codex/config", "c");
    write_text_file(root / "com.quillet.desktop/cache.bin", "cache");
    EXPECT_EQ(migrate_legacy_data_dir(root / "quillet", "ai"), root / "quillet");
    EXPECT_EQ(read_text_file(root / "quillet/ai/preferences.json"), "{}");
    EXPECT_EQ(read_text_file(root / "quillet/ai/agents/codex/config"), "c");
    EXPECT_EQ(read_text_file(root / "quillet/cache.bin"), "cache");
    // Any temporary name used while building the marker folder must be gone once the migration
    // succeeds.
    for (const auto& entry : fs::directory_iterator(root / "quillet"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp.quillet-"));
}

TEST(ResolveDataDirs, DatabaseAndAiFoldersMigrateIndependently) {
    TempDir home;
    // Only the state side has legacy data; the data side already holds its marker.
    write_text_file(home / "d/quillet/workspace.sqlite3", "new db");
    // The old database must not replace the new one: the marker is already present on the data
    // side, so that side is left alone.
    write_text_file(home / "d/com.quillet.desktop/workspace.sqlite3", "old db");
    write_text_file(home / "s/com.quillet.desktop/ai/preferences.json", "prefs");
    DataDirEnvironment environment{.xdg_data_home = home / "d", .xdg_state_home = home / "s"};
    DataDirs dirs = resolve_data_dirs(environment).value();
    EXPECT_EQ(dirs.database_dir, home / "d/quillet");
    EXPECT_EQ(read_text_file(home / "d/quillet/workspace.sqlite3"), "new db");
    // The marker on the state side is `ai` itself, so its migration yields s/quillet, and the AI
    // folder is the `ai` inside it.
    EXPECT_EQ(dirs.ai_dir, home / "s/quillet/ai");
    EXPECT_EQ(read_text_file(home / "s/quillet/ai/preferences.json"), "prefs");
}

}  // namespace
}  // namespace quillet::app
