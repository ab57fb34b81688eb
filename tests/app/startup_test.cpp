// Start-up as a process: the test host runs the same setup hook as the desktop program, so its
// exit status, standard error and the folders it leaves show the start-up rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/child_process.h"
#include "app/startup.h"
#include "app/temp_dir.h"
#include "base/sqlite.h"

namespace quillet::app {
namespace {

using testing::child_environment;
using testing::read_text_file;
using testing::run_process;
using testing::RunningProcess;
using testing::TempDir;
using testing::write_text_file;
namespace fs = std::filesystem;

const std::string TEST_HOST = std::string(QUILLET_BINARY_DIR) + "/quillet-test-host";
const std::regex LISTENING_LINE(
    "^quillet-test-host listening on http://127\\.0\\.0\\.1:[0-9]+/ token [0-9a-f]{48}$");

TEST(StartUp, RefusesADataDirThatIsNotAbsoluteAndCreatesNothing) {
    for (const char* value :
         {"", "relative", "relative/data", "./data", "C:data", "C:\\data", "\\data", "~/data"}) {
        TempDir cwd;
        auto outcome = run_process(TEST_HOST, {},
                                   child_environment({{"QUILLET_DATA_DIR", value},
                                                      {"HOME", cwd / "home"},
                                                      {"XDG_DATA_HOME", cwd / "xdg-data"},
                                                      {"XDG_STATE_HOME", cwd / "xdg-state"}}),
                                   cwd.path());
        EXPECT_EQ(outcome.exit_status, FATAL_EXIT_STATUS) << value;
        EXPECT_EQ(outcome.err,
                  "Quillet could not start: QUILLET_DATA_DIR must be an absolute directory "
                  "path.\n")
            << value;
        EXPECT_EQ(outcome.out, "") << value;
        EXPECT_TRUE(fs::is_empty(cwd.path())) << value;
    }
}

TEST(StartUp, AFreshAbsoluteFolderStartsTheHost) {
    TempDir root;
    RunningProcess host(TEST_HOST, {},
                        child_environment({{"QUILLET_DATA_DIR", root / "fresh/data"}}));
    std::optional<std::string> line = host.first_line();
    ASSERT_TRUE(line);
    EXPECT_TRUE(std::regex_match(*line, LISTENING_LINE)) << *line;
    EXPECT_EQ(host.terminate(), 0);
}

TEST(StartUp, MigratesLegacyFoldersBeforeServing) {
    TempDir root;
    // The legacy database must be a real one: start-up opens the migrated copy.
    std::string legacy_database = root / "d/com.quillet.desktop/workspace.sqlite3";
    write_text_file(legacy_database, "");
    {
        auto legacy = sqlite::Connection::open(legacy_database, sqlite::OpenMode::ReadWrite);
        ASSERT_TRUE(legacy) << legacy.error();
        ASSERT_TRUE(
            legacy->execute("CREATE TABLE legacy_marker(x); INSERT INTO legacy_marker "
                            "VALUES('legacy database');"));
    }
    std::string legacy_bytes = read_text_file(legacy_database);
    write_text_file(root / "d/com.quillet.desktop/attachments/a.txt", "a");
    write_text_file(root / "s/com.quillet.desktop/ai/preferences.json", "{\"x\":1}");
    RunningProcess host(TEST_HOST, {},
                        child_environment({{"XDG_DATA_HOME", root / "d"},
                                           {"XDG_STATE_HOME", root / "s"},
                                           {"HOME", root / "home"}}));
    std::optional<std::string> line = host.first_line();
    ASSERT_TRUE(line);
    EXPECT_TRUE(std::regex_match(*line, LISTENING_LINE)) << *line;
    {
        auto migrated = sqlite::Connection::open(root / "d/quillet/workspace.sqlite3",
                                                 sqlite::OpenMode::ReadWrite);
        ASSERT_TRUE(migrated) << migrated.error();
        EXPECT_EQ(*migrated->query_text("SELECT x FROM legacy_marker"), "legacy database");
    }
    EXPECT_EQ(read_text_file(root / "d/quillet/attachments/a.txt"), "a");
    EXPECT_EQ(read_text_file(root / "s/quillet/ai/preferences.json"), "{\"x\":1}");
    EXPECT_EQ(read_text_file(legacy_database), legacy_bytes);
}

TEST(StartUp, WithoutAHomeTheFolderCannotBeResolved) {
    TempDir cwd;
    auto outcome = run_process(TEST_HOST, {}, child_environment({}), cwd.path());
    EXPECT_EQ(outcome.exit_status, FATAL_EXIT_STATUS);
    EXPECT_EQ(outcome.err,
              "Quillet could not start: Cannot find the per-user data folder: HOME is not set to "
              "an absolute path.\n");
    EXPECT_EQ(outcome.out, "");
}

TEST(StartUp, TheDesktopProgramStopsWhereItsShellWouldStart) {
    TempDir root;
    auto outcome = run_process(std::string(QUILLET_BINARY_DIR) + "/quillet", {},
                               child_environment({{"QUILLET_DATA_DIR", root / "data"}}));
    EXPECT_EQ(outcome.exit_status, FATAL_EXIT_STATUS);
    EXPECT_EQ(outcome.err,
              "Quillet could not start: the desktop window is not available in this build yet\n");
    EXPECT_FALSE(fs::exists(root / "data"));
}

}  // namespace
}  // namespace quillet::app
