// Start-up of the workspace and its locks. The live index status is loaded leniently: a missing
// or damaged kv "index" row must not keep the program from starting, and a stored "running" is
// stale by definition, because no pass survives a restart.
#include "workspace/workspace_state.h"

#include <sqlite3.h>

#include "base/json_codec.h"
#include "workspace/builtin_template.h"
#include "workspace/workspace_db.h"

namespace quillet {

// The search shelf copies the folder path before the move empties the parameter: members are
// initialised in declaration order, and `search` is declared ahead of `m_data_folder`.
WorkspaceState::WorkspaceState(std::filesystem::path data_folder, sqlite::Connection connection,
                               IndexStatus status)
    : search(std::make_shared<SearchShelf>(data_folder)),
      m_data_folder(std::move(data_folder)),
      m_connection(std::move(connection)),
      m_index_status(std::move(status)) {}

// The guard carries a pointer to the workspace's own connection, so the workspace must outlive it.
Result<DatabaseGuard> lock_database(WorkspaceState& workspace) {
    auto guard = TRY(workspace.m_database_lock.lock());
    return DatabaseGuard(std::move(guard), workspace.m_connection);
}

// Neither counter is enough alone: data_version stays put for commits made on this same
// connection, and the total of changed rows leaves out other connections' writes.
Result<DatabaseRevision> read_database_revision(DatabaseGuard& database) {
    DatabaseRevision revision;
    revision.others = TRY(database->query_int64("PRAGMA data_version"));
    revision.own = sqlite3_total_changes64(database->handle());
    return revision;
}

Result<PoisonGuard> lock_assistant(WorkspaceState& workspace) {
    return workspace.assistant_lock.lock();
}

Result<IndexStatus> snapshot_index_status(WorkspaceState& workspace) {
    auto guard = TRY(workspace.m_index_status_lock.lock());
    // The copy is complete before the guard is released, so the caller reads it without the lock.
    return IndexStatus(workspace.m_index_status);
}

Result<void> truncate_write_ahead_log(WorkspaceState& workspace) {
    auto database = TRY(lock_database(workspace));
    return database->execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

Result<IndexStatus> parse_index_status(std::string_view text) {
    return json::read_json<IndexStatus>(text);
}

namespace {

Result<void> seed_builtin_templates(sqlite::Connection& connection) {
    for (const auto& builtin : default_templates()) {
        std::string text = json::write_json(builtin);
        // An id already stored keeps its row, so a user's edited "default" template survives every
        // start.
        TRY(connection.run("INSERT OR IGNORE INTO templates(id,json) VALUES(?1,?2)", builtin.id,
                           text));
    }
    return {};
}

Result<IndexStatus> load_stored_index_status(sqlite::Connection& connection) {
    IndexStatus status;
    auto stored = TRY(connection.query_text("SELECT value FROM kv WHERE key='index'"));
    if (stored) {
        // A parse failure is dropped here and leaves the defaults, while a failed query above ends
        // the open.
        auto parsed = parse_index_status(*stored);
        if (parsed)
            status = std::move(parsed).value();
    }
    status.running = false;
    return status;
}

}  // namespace

// Opening comes first because it creates the tables the next two steps use. Those steps take the
// bare connection, without a lock, since no other thread can reach it until the workspace owns it.
Result<std::shared_ptr<WorkspaceState>> open_workspace(const std::filesystem::path& data_folder) {
    auto connection = TRY(open_workspace_database(data_folder));
    TRY(seed_builtin_templates(connection));
    IndexStatus status = TRY(load_stored_index_status(connection));
    return std::make_shared<WorkspaceState>(data_folder, std::move(connection), std::move(status));
}

}  // namespace quillet
