// Source and project rows. The JSON column holds the whole record; the `connected` column of a
// source is authoritative over the JSON's copy, because connecting and disconnecting only update
// the column.
#include "workspace/project_rows.h"

#include "base/json_codec.h"

namespace quillet {

Result<std::vector<Source>> list_sources(WorkspaceState& workspace) {
    auto database = TRY(lock_database(workspace));
    auto statement =
        TRY(database->prepare("SELECT json,connected FROM sources ORDER BY path COLLATE NOCASE"));
    std::vector<Source> sources;
    while (TRY(statement.step())) {
        auto source = TRY(json::read_json<Source>(statement.column_text(0)));
        source.connected = statement.column_int64(1) != 0;
        sources.push_back(std::move(source));
    }
    return sources;
}

Result<Project> load_project(WorkspaceState& workspace, std::string_view project_id) {
    std::string text;
    {
        auto database = TRY(lock_database(workspace));
        auto row = database->query_text(
            "SELECT p.json FROM projects p JOIN sources s ON s.id=p.source_id WHERE p.id=?1 AND "
            "s.connected=1",
            project_id);
        // The engine's own text never reaches the caller: any failure is "not found".
        if (!row || !row->has_value())
            return fail(std::string(PROJECT_NOT_FOUND));
        text = std::move(**row);
    }
    return json::read_json<Project>(text);
}

Result<std::vector<Project>> list_connected_projects(WorkspaceState& workspace) {
    auto database = TRY(lock_database(workspace));
    auto statement = TRY(database->prepare(
        "SELECT p.json FROM projects p JOIN sources s ON s.id=p.source_id WHERE s.connected=1 "
        "ORDER BY p.path COLLATE NOCASE"));
    std::vector<Project> projects;
    while (TRY(statement.step()))
        projects.push_back(TRY(json::read_json<Project>(statement.column_text(0))));
    return projects;
}

Result<void> upsert_project(WorkspaceState& workspace, const Project& project) {
    std::string text = json::write_json(project);
    auto database = TRY(lock_database(workspace));
    return database->run(
        "INSERT INTO projects(id,source_id,path,json) VALUES(?1,?2,?3,?4) ON CONFLICT(id) DO "
        "UPDATE SET json=excluded.json,path=excluded.path",
        project.id, project.source_id, project.path, text);
}

Result<std::optional<std::string>> find_project_id_by_path(DatabaseGuard& database,
                                                           std::string_view path) {
    return database->query_text("SELECT id FROM projects WHERE mrv_lower(path)=mrv_lower(?1)",
                                path);
}

}  // namespace quillet
