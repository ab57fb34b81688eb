// The one long-lived store object: the data folder, the main database connection behind the
// database lock, the live index status behind its own lock, and the unit locks that order the
// operations of the library, the index, the editor and the assistant. Shared by reference count
// with every command and the reconciliation worker for the life of the process.
//
// Every lock here has its place in the program's one lock order, written next to AppState
// (runtime/app_state.h); take them only in that order.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/folder_listings.h"
#include "base/poison_mutex.h"
#include "base/result.h"
#include "base/sqlite.h"
#include "records/index_status.h"
#include "records/library_snapshot.h"

namespace quillet {

inline constexpr std::string_view DATABASE_LOCK_FAILED = "Database lock failed. Restart the app.";

class WorkspaceState;

// Exclusive use of the main connection until the guard is released. Lives on one thread.
class DatabaseGuard {
public:
    sqlite::Connection& db() { return *m_connection; }
    sqlite::Connection* operator->() { return m_connection; }

    // Marks the database lock failed for the rest of the process: the holder found the
    // connection in a state no one should continue from.
    void mark_failed() { m_guard.mark_failed(); }

private:
    friend Result<DatabaseGuard> lock_database(WorkspaceState& workspace);
    DatabaseGuard(PoisonGuard guard, sqlite::Connection& connection)
        : m_guard(std::move(guard)), m_connection(&connection) {}

    PoisonGuard m_guard;
    sqlite::Connection* m_connection;
};

// Rows deleted from the content tables of the two full-text indexes since their segments were
// last merged. A full-text index keeps a deleted row's entries, with a marker that cancels
// them, until a merge reaches them; the index upkeep merges once these grow large.
struct IndexGarbage {
    uint64_t text_rows = 0;  // rows of file_contents (feeding file_text)
    uint64_t name_rows = 0;  // rows of files (feeding file_names)
};

// Where the main connection's view of the database stands: the engine's count of commits made by
// other connections ("PRAGMA data_version") and the rows this connection has changed since it was
// opened. Two equal revisions mean that nothing was written in between.
struct DatabaseRevision {
    int64_t others = 0;
    int64_t own = 0;
    bool operator==(const DatabaseRevision&) const = default;
};

// Reads the revision. Fails with the engine's message.
Result<DatabaseRevision> read_database_revision(DatabaseGuard& database);

// The library's stored parts (everything but the live index status) as read at a revision.
struct StoredLibrary {
    DatabaseRevision revision;
    std::shared_ptr<const LibrarySnapshot> parts;
};

// What the search keeps from one search to the next (its own read connection and in-memory
// tables). Defined by the search; dropped with the workspace.
class SearchMemory {
public:
    virtual ~SearchMemory() = default;
};

// What the searches keep and the lock that guards it. Shared by the workspace and by a step that
// prepares the search's tables in the search lane: such a step holds the shelf, not the
// workspace, so it never outlives what it uses.
struct SearchShelf {
    explicit SearchShelf(std::filesystem::path folder) : data_folder(std::move(folder)) {}

    // The workspace's data folder, where the searches open the database.
    const std::filesystem::path data_folder;
    // A leaf: held by one search at a time, alone, while it uses what the searches keep.
    PoisonMutex lock;
    std::unique_ptr<SearchMemory> memory;  // Guarded by lock.
    // Set when the first preparation of the tables was asked for (after start-up's first pass).
    std::atomic<bool> first_preparation{false};
    // Set when a commit was recorded for tables that exist, so a step in the search lane can bring
    // them up before the next search meets the change; taken by whoever asks for that step.
    std::atomic<bool> changes_pending{false};
};

class WorkspaceState {
public:
    WorkspaceState(std::filesystem::path data_folder, sqlite::Connection connection,
                   IndexStatus status);
    WorkspaceState(const WorkspaceState&) = delete;
    WorkspaceState& operator=(const WorkspaceState&) = delete;

    // The folder handed to open_workspace, unchanged; the index pass opens its own connection to
    // the database file in it.
    const std::filesystem::path& data_folder() const { return m_data_folder; }

    // Unit locks: they guard no data, they only serialise operations. A lock held by a task that
    // ended abnormally refuses every later holder with "poisoned lock: another task failed
    // inside". Listed in lock order.
    PoisonMutex assistant_lock;     // the assistant's changes to sources and projects
    PoisonMutex library_lock;       // the library's structure: sources, scans, project creation
    PoisonMutex project_meta_lock;  // one project or source record; before file_write_lock
    PoisonMutex index_lock;         // index refreshes and clearing; the pass's own connection
    PoisonMutex file_write_lock;    // writes to project files (editor saves, file operations)

    IndexGarbage index_garbage;  // Guarded by index_lock.
    // The listings of unchanged folders, kept from one index pass to the next.
    FolderListingCache folder_listings;  // Guarded by index_lock.

    // What the searches keep between them; never replaced.
    const std::shared_ptr<SearchShelf> search;

    // A leaf: held alone while the library's stored parts are taken from or put in the cache.
    PoisonMutex library_cache_lock;
    std::optional<StoredLibrary> library_cache;  // Guarded by library_cache_lock.

private:
    friend Result<DatabaseGuard> lock_database(WorkspaceState& workspace);
    friend Result<IndexStatus> snapshot_index_status(WorkspaceState& workspace);
    template <typename Change>
    friend Result<IndexStatus> update_index_status(WorkspaceState& workspace, Change&& change);

    const std::filesystem::path m_data_folder;
    PoisonMutex m_database_lock{std::string(DATABASE_LOCK_FAILED)};
    sqlite::Connection m_connection;  // Guarded by m_database_lock.
    PoisonMutex m_index_status_lock;
    IndexStatus m_index_status;  // Guarded by m_index_status_lock.
};

// Waits for the database lock and returns the guard, or "Database lock failed. Restart the
// app." when the lock was marked failed. Not re-entrant. Any thread (the blocking pool).
Result<DatabaseGuard> lock_database(WorkspaceState& workspace);

// Waits for assistant_lock, or "poisoned lock: another task failed inside".
Result<PoisonGuard> lock_assistant(WorkspaceState& workspace);

// A copy of the live index status, taken under its lock; "poisoned lock: another task failed
// inside" when that lock was marked failed. Never hold the database lock while calling this.
Result<IndexStatus> snapshot_index_status(WorkspaceState& workspace);

// Applies `change` (a callable taking IndexStatus&) to the live status under its lock and
// returns a copy of the result. The change must not block or take another lock.
template <typename Change>
Result<IndexStatus> update_index_status(WorkspaceState& workspace, Change&& change) {
    auto guard = TRY(workspace.m_index_status_lock.lock());
    change(workspace.m_index_status);
    return workspace.m_index_status;
}

// Copies every change in the write-ahead log into the database file and cuts the log back to
// nothing ("PRAGMA wal_checkpoint(TRUNCATE)" on the main connection, under the database lock).
// The log otherwise keeps the size of the largest write since the program started. Waits up to
// the busy timeout for readers of other connections. Fails with the engine's message or the
// database lock's sentence; the database is correct either way. Blocking.
Result<void> truncate_write_ahead_log(WorkspaceState& workspace);

// The IndexStatus read from its JSON form, or the JSON reader's text. Takes no lock.
Result<IndexStatus> parse_index_status(std::string_view text);

// Opens the workspace in the data folder: the database (see open_workspace_database), the
// built-in templates seeded when missing, and the live index status loaded from kv "index"
// (with running forced to false; a missing or undecodable row gives the defaults, a failed read
// fails the open). Fails with the first failing step's text. Start-up only, before any command is
// served.
Result<std::shared_ptr<WorkspaceState>> open_workspace(const std::filesystem::path& data_folder);

}  // namespace quillet
