// The one long-lived store object: the data folder, the main database connection behind the
// database lock, the live index status behind its own lock, and the unit locks that order the
// operations of the library, the index, the editor and the assistant. Shared by reference count
// with every command and the reconciliation worker for the life of the process.
//
// Lock order, wherever more than one is held: library_lock, project_meta_lock, then the database
// lock; file_write_lock before the database lock; index_lock before the database lock and before
// the index status lock. The database lock and the index status lock are never held together,
// and the database lock is not re-entrant: code holding it never takes another lock.
#pragma once

#include <filesystem>
#include <memory>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "base/sqlite.h"
#include "records/index_status.h"

namespace quillet {

inline constexpr std::string_view DATABASE_LOCK_FAILED = "Database lock failed. Restart the app.";
inline constexpr std::string_view POISONED_LOCK = "poisoned lock: another task failed inside";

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

class WorkspaceState {
public:
    WorkspaceState(std::filesystem::path data_folder, sqlite::Connection connection,
                   IndexStatus status);
    WorkspaceState(const WorkspaceState&) = delete;
    WorkspaceState& operator=(const WorkspaceState&) = delete;

    // The folder handed to open_workspace, unchanged; the index pass opens its own connection to
    // the database file in it.
    const std::filesystem::path& data_folder() const { return m_data_folder; }

    // Unit locks: they guard no data, they only order operations. A lock held by a task that
    // ended abnormally refuses every later holder with "poisoned lock: another task failed
    // inside".
    PoisonMutex file_write_lock{std::string(POISONED_LOCK)};    // editor writes, file ops
    PoisonMutex assistant_lock{std::string(POISONED_LOCK)};     // the assistant's changes
    PoisonMutex index_lock{std::string(POISONED_LOCK)};         // index refreshes and clearing
    PoisonMutex project_meta_lock{std::string(POISONED_LOCK)};  // project and source records
    PoisonMutex library_lock{std::string(POISONED_LOCK)};       // the library's structure

private:
    friend Result<DatabaseGuard> lock_database(WorkspaceState& workspace);
    friend Result<IndexStatus> snapshot_index_status(WorkspaceState& workspace);
    template <typename Change>
    friend Result<IndexStatus> update_index_status(WorkspaceState& workspace, Change&& change);

    const std::filesystem::path m_data_folder;
    PoisonMutex m_database_lock{std::string(DATABASE_LOCK_FAILED)};
    sqlite::Connection m_connection;  // Guarded by m_database_lock.
    PoisonMutex m_index_status_lock{std::string(POISONED_LOCK)};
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

// The IndexStatus read from its JSON form, or the JSON reader's text. Takes no lock.
Result<IndexStatus> parse_index_status(std::string_view text);

// Opens the workspace in the data folder: the database (see open_workspace_database), the
// built-in templates seeded when missing, and the live index status loaded from kv "index"
// (with running forced to false; a missing or unreadable row gives the defaults). Fails with the
// first failing step's text. Start-up only, before any command is served.
Result<std::shared_ptr<WorkspaceState>> open_workspace(const std::filesystem::path& data_folder);

}  // namespace quillet
