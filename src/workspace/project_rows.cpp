// Source and project rows. The JSON column holds the whole record; the `connected` column of a
// source is authoritative over the JSON's copy, because connecting and disconnecting only update
// the column.
#include "workspace/project_rows.h"

#include "base/json_codec.h"
#include "base/sqlite_records.h"

namespace quillet {

// Reads source and project rows by decoding their JSON column, and writes a project's JSON beside
// the id, source_id and path columns that SQL joins, sorts and matches on. The project readers
// join sources on connected=1, while project_ids_by_path also covers disconnected ones, so a scan
// can match their folders. It works under the caller's guard; the other functions lock for
// themselves.
Result<std::vector<Source>> list_sources(WorkspaceState& workspace) {
    auto database = TRY(lock_database(workspace));
    return sqlite::query_records_with<Source>(
        database.db(),
        [](Source& source, const sqlite::Statement& row) {
            source.connected = row.column_int64(1) != 0;
        },
        "SELECT json,connected FROM sources ORDER BY path COLLATE NOCASE");
}

Result<std::optional<Project>> find_project(WorkspaceState& workspace,
                                            std::string_view project_id) {
    // Declared outside the block so that the text outlives the guard: the lock is released before
    // the JSON is decoded.
    std::optional<std::string> text;
    {
        auto database = TRY(lock_database(workspace));
        text = TRY(database->query_text(
            "SELECT p.json FROM projects p JOIN sources s ON s.id=p.source_id WHERE p.id=?1 AND "
            "s.connected=1",
            project_id));
    }
    if (!text)
        return std::optional<Project>();
    return std::optional<Project>(TRY(json::read_json<Project>(*text)));
}

Result<Project> load_project(WorkspaceState& workspace, std::string_view project_id) {
    auto project = TRY(find_project(workspace, project_id));
    if (!project)
        return fail(std::string(PROJECT_NOT_FOUND));
    return std::move(*project);
}

Result<std::vector<Project>> list_connected_projects(WorkspaceState& workspace) {
    auto database = TRY(lock_database(workspace));
    return sqlite::query_records<Project>(
        database.db(),
        "SELECT p.json FROM projects p JOIN sources s ON s.id=p.source_id WHERE s.connected=1 "
        "ORDER BY p.path COLLATE NOCASE");
}

Result<void> upsert_project(WorkspaceState& workspace, const Project& project) {
    std::string text = json::write_json(project);
    auto database = TRY(lock_database(workspace));
    // An upsert changes the row in place. INSERT OR REPLACE would delete it first, which gives it
    // a new rowid and, with foreign keys enforced, cascades into its files and chats.
    return database->run(
        "INSERT INTO projects(id,source_id,path,json) VALUES(?1,?2,?3,?4) ON CONFLICT(id) DO "
        "UPDATE SET json=excluded.json,path=excluded.path",
        project.id, project.source_id, project.path, text);
}

Result<ProjectIdsByPath> project_ids_by_path(DatabaseGuard& database) {
    auto rows = TRY(database->prepare("SELECT id,mrv_lower(path) FROM projects ORDER BY rowid"));
    ProjectIdsByPath ids;
    // emplace keeps the first value of a key, so rowid order decides: if rows 3 and 8 lower to the
    // same path, the id of row 3 stays.
    while (TRY(rows.step()))
        ids.emplace(rows.column_text(1), rows.column_text(0));
    return ids;
}

}  // namespace quillet
