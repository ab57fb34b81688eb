// Start-up as a process: the test host runs the same setup hook as the desktop program, so its
// exit status, standard error and the folders it leaves show the start-up rules.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <filesystem>
#include <regex>
#include <thread>

#include "app/child_process.h"
#include "app/startup.h"
#include "app/temp_dir.h"
#include "workspace/sources.h"
#include "workspace/workspace_state.h"

#include "support/build_paths.h"

namespace quillet::app {
namespace {

using testing::child_environment;
using testing::read_text_file;
using testing::run_process;
using testing::RunningProcess;
using testing::TempDir;
using testing::write_text_file;
namespace fs = std::filesystem;

const std::string TEST_HOST = quillet::testing::build_dir() + "/quillet-test-host";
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
    // The workspace was created in the folder; the AI folder is left for its first use.
    EXPECT_TRUE(fs::is_regular_file(root / "fresh/data/workspace.sqlite3"));
    EXPECT_FALSE(fs::exists(root / "fresh/data/ai"));
    EXPECT_EQ(host.terminate(), 0);
}

// A small SQLite database file whose user_version is `version`.
void write_database(const std::string& path, int version) {
    fs::create_directories(fs::path(path).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string script =
        "CREATE TABLE marker(x); PRAGMA user_version=" + std::to_string(version) + ";";
    EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(StartUp, MigratesLegacyFoldersBeforeServing) {
    TempDir root;
    ASSERT_TRUE(open_workspace(root / "d/com.quillet.desktop"));
    std::string legacy_database = read_text_file(root / "d/com.quillet.desktop/workspace.sqlite3");
    write_text_file(root / "d/com.quillet.desktop/attachments/a.txt", "a");
    write_text_file(root / "s/com.quillet.desktop/ai/preferences.json", "{\"x\":1}");
    RunningProcess host(TEST_HOST, {},
                        child_environment({{"XDG_DATA_HOME", root / "d"},
                                           {"XDG_STATE_HOME", root / "s"},
                                           {"HOME", root / "home"}}));
    std::optional<std::string> line = host.first_line();
    ASSERT_TRUE(line);
    EXPECT_TRUE(std::regex_match(*line, LISTENING_LINE)) << *line;
    EXPECT_TRUE(fs::is_regular_file(root / "d/quillet/workspace.sqlite3"));
    EXPECT_EQ(read_text_file(root / "d/quillet/attachments/a.txt"), "a");
    EXPECT_EQ(read_text_file(root / "s/quillet/ai/preferences.json"), "{\"x\":1}");
    // The legacy folder is only read.
    EXPECT_TRUE(read_text_file(root / "d/com.quillet.desktop/workspace.sqlite3") ==
                legacy_database);
}

TEST(StartUp, ADatabaseOfANewerVersionStopsStartUpAndStaysUntouched) {
    TempDir root;
    write_database(root / "data/workspace.sqlite3", 8);
    std::string before = read_text_file(root / "data/workspace.sqlite3");
    auto outcome =
        run_process(TEST_HOST, {}, child_environment({{"QUILLET_DATA_DIR", root / "data"}}));
    EXPECT_EQ(outcome.exit_status, FATAL_EXIT_STATUS);
    EXPECT_EQ(outcome.err,
              "Quillet could not start: This workspace database was created by a newer version of "
              "Quillet. Update the app before opening it.\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(read_text_file(root / "data/workspace.sqlite3") == before);
    EXPECT_FALSE(fs::exists(root / "data/ai"));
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

// Without a display the desktop shell cannot start; it stops before the setup hook, so no data
// folder appears. (The window itself is tested under a virtual display: tests/desktop.)
TEST(StartUp, TheDesktopProgramWithoutADisplayStopsBeforeSetup) {
    TempDir root;
    // A runtime folder of its own, so that no other running instance takes the launch over.
    fs::create_directory(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    auto outcome = run_process(quillet::testing::build_dir() + "/quillet", {},
                               child_environment({{"QUILLET_DATA_DIR", root / "data"},
                                                  {"XDG_RUNTIME_DIR", root / "run"}}));
    EXPECT_EQ(outcome.exit_status, FATAL_EXIT_STATUS);
    EXPECT_EQ(outcome.err, "Quillet could not start: cannot open the display.\n");
    EXPECT_FALSE(fs::exists(root / "data"));
}

// Ending the host while an index pass runs: the pass runs to its end before the process ends,
// and the process ends cleanly (status 0, so no sanitizer report). Before the reconciliation
// thread was joined, main returned under a running pass, which then touched torn-down state.
TEST(StartUp, SigtermWaitsForTheRunningIndexPassAndExitsCleanly) {
    TempDir root;
    write_text_file(root / "source/Alpha/notes.txt", "alpha");
    {
        auto workspace = open_workspace(root / "data").value();
        ASSERT_TRUE(add_library_source(*workspace, root / "source"));
    }
    std::string log = root / "index.log";
    RunningProcess host(TEST_HOST, {},
                        child_environment({{"QUILLET_DATA_DIR", root / "data"},
                                           {"QUILLET_TEST_INDEX_DELAY_MS", "1500"},
                                           {"QUILLET_TEST_INDEX_LOG", log}}));
    ASSERT_TRUE(host.first_line());
    // The worker's first cycle starts a pass at once; wait until it lists a folder.
    bool listing = false;
    for (int i = 0; i < 4800 && !listing; ++i) {
        listing = fs::exists(log) && read_text_file(log).find("list") != std::string::npos;
        if (!listing)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(listing);
    EXPECT_EQ(host.terminate(), 0);
    EXPECT_NE(read_text_file(log).find("commit"), std::string::npos) << read_text_file(log);
}

}  // namespace
}  // namespace quillet::app
