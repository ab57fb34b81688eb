// Opening the main connection to workspace.sqlite3: the data folder, the file, the pragmas, the
// version rule, the SQL function mrv_lower and the repair of work that an earlier exit
// interrupted. The rest of start-up (seeding, the live index status) is open_workspace's.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "base/sqlite.h"

namespace quillet {

// The database file's name inside the data folder.
inline constexpr std::string_view WORKSPACE_DATABASE_NAME = "workspace.sqlite3";

// Busy timeout of every connection to the workspace file, so a connection waits for another's
// write lock instead of failing at once.
inline constexpr int WORKSPACE_BUSY_TIMEOUT_MS = 30'000;

// How every connection to the workspace file syncs: in write-ahead mode, NORMAL syncs the log
// when it is copied into the database, not at every commit. A crash of the system (not of the
// program) can lose the last commits, never the database's consistency; without it every commit
// of the index pass, two per project, waited for the disk.
inline constexpr std::string_view WORKSPACE_SYNC_PRAGMA = "PRAGMA synchronous=NORMAL";

// Texts that the start-up repair writes into interrupted work.
inline constexpr std::string_view INTERRUPTED_INDEX_MESSAGE =
    "The previous indexing pass was interrupted; its committed index is retained.";
inline constexpr std::string_view INTERRUPTED_CHAT_MESSAGE =
    "The app closed before this request finished.";
inline constexpr std::string_view INTERRUPTED_APPLYING_ACTION_ERROR =
    "The app closed while this write was in progress. The file may already contain the proposed "
    "content; review it before requesting another change.";
inline constexpr std::string_view INTERRUPTED_PENDING_ACTION_ERROR =
    "This assistant response stopped before its file changes were finalized. Request the change "
    "again.";

// Creates the data folder (and parents), opens or creates the database in it, applies the
// version rule (creating the schema and the "onboarding.v1" row for a new file), registers
// mrv_lower and repairs interrupted work. A file whose version is refused is closed without any
// write, not even the switch to WAL. Fails with "Cannot create app data folder: " plus the
// system's text, a version refusal sentence, "Cannot create the workspace database: " plus the
// engine's message, or the engine's message for any other step. Start-up thread only.
Result<sqlite::Connection> open_workspace_database(const std::filesystem::path& data_folder);

// A further connection to the existing workspace file, for work that writes on its own
// connection (the index pass): read-write without create, foreign keys on, the same busy
// timeout and sync mode. It has no mrv_lower. Fails with the engine's message. Blocking.
Result<sqlite::Connection> open_secondary_connection(const std::filesystem::path& data_folder);

// Closes work that an earlier exit left running: index statistics, pending chat messages, file
// actions being applied and pending actions of stopped or failed messages. Each statement runs
// on its own. Fails with the engine's message.
Result<void> repair_interrupted_work(sqlite::Connection& connection);

}  // namespace quillet
