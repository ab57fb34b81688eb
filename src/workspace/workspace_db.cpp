// The main connection's start-up sequence. Its order matters: the version is read before
// anything is written, so a refused file stays byte for byte as it was; the schema script runs
// in one transaction that closing the connection rolls back when it fails.
#include "workspace/workspace_db.h"

#include <string>
#include <system_error>

#include "base/os_error.h"
#include "workspace/mrv_lower.h"
#include "workspace/schema.h"

namespace quillet {

Result<void> repair_interrupted_work(sqlite::Connection& connection) {
    TRY(connection.run(
        "UPDATE project_indexes SET json=json_set(json,'$.status','error','$.message','The "
        "previous indexing pass was interrupted; its committed index is retained.') WHERE "
        "json_extract(json,'$.status')='running'"));
    TRY(connection.run(
        "UPDATE chat_messages SET status='stopped',content='The app closed before this request "
        "finished.' WHERE status='pending'"));
    TRY(connection.run(
        "UPDATE chat_file_actions SET status='failed',error='The app closed while this write was "
        "in progress. The file may already contain the proposed content; review it before "
        "requesting another change.' WHERE status='applying'"));
    TRY(connection.run(
        "UPDATE chat_file_actions SET status='failed',error='This assistant response stopped "
        "before its file changes were finalized. Request the change again.' WHERE "
        "status='pending' AND message_id IN (SELECT id FROM chat_messages WHERE status IN "
        "('stopped','failed'))"));
    return {};
}

Result<sqlite::Connection> open_secondary_connection(const std::filesystem::path& data_folder) {
    auto file = data_folder / WORKSPACE_DATABASE_NAME;
    auto connection = TRY(sqlite::Connection::open(file.string(), sqlite::OpenMode::ReadWrite));
    TRY(connection.set_busy_timeout(WORKSPACE_BUSY_TIMEOUT_MS));
    TRY(connection.execute(WORKSPACE_SYNC_PRAGMA));
    return connection;
}

Result<sqlite::Connection> open_workspace_database(const std::filesystem::path& data_folder) {
    std::error_code error;
    std::filesystem::create_directories(data_folder, error);
    if (error)
        return fail("Cannot create app data folder: " + os_error_text(error.value()));

    auto file = data_folder / WORKSPACE_DATABASE_NAME;
    auto connection =
        TRY(sqlite::Connection::open(file.string(), sqlite::OpenMode::ReadWriteCreate));
    TRY(connection.set_busy_timeout(WORKSPACE_BUSY_TIMEOUT_MS));
    int64_t version = TRY(connection.query_int64("PRAGMA user_version"));

    // A file from another build is refused before the journal-mode switch: refusing must not
    // change a file that a newer build may still open.
    SchemaAction action = schema_action_for(version);
    if (action == SchemaAction::RefusePrerelease || action == SchemaAction::RefuseNewer)
        return fail(std::string(schema_refusal_text(action)));

    // A new file keeps a map of its pages, so the pages a re-index frees can be handed back to
    // the file system after a pass (the setting only takes effect before the first table).
    if (action == SchemaAction::Create)
        TRY(connection.execute("PRAGMA auto_vacuum=INCREMENTAL;"));
    TRY(connection.execute("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"));
    TRY(connection.execute(WORKSPACE_SYNC_PRAGMA));
    if (action == SchemaAction::Create)
        TRY(create_workspace_schema(connection));
    else if (action == SchemaAction::RewriteVersion)
        TRY(connection.execute("PRAGMA user_version=1;"));

    if (action == SchemaAction::Create)
        TRY(connection.run(
            "INSERT OR IGNORE INTO kv(key,value) VALUES('onboarding.v1','pending')"));
    TRY(register_mrv_lower(connection));
    TRY(repair_interrupted_work(connection));
    return connection;
}

}  // namespace quillet
