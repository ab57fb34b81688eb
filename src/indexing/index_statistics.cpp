// Reading and writing project_indexes rows and the stored copy of the index status.
#include "indexing/index_statistics.h"

#include "base/json_codec.h"
#include "workspace/project_rows.h"

namespace quillet {

std::string project_display_name(const Project& project) {
    return project.alias.empty() ? project.name : project.alias;
}

Result<std::vector<ProjectIndexStats>> load_index_statistics(WorkspaceState& workspace) {
    auto projects = TRY(list_connected_projects(workspace));
    auto database = TRY(lock_database(workspace));
    std::vector<ProjectIndexStats> statistics;
    statistics.reserve(projects.size());
    for (const auto& project : projects) {
        auto stored = TRY(database->query_text(
            "SELECT json FROM project_indexes WHERE project_id=?1", project.id));
        ProjectIndexStats stats;
        if (stored) {
            stats = TRY(json::read_json<ProjectIndexStats>(*stored));
        } else {
            stats.status = "neverIndexed";
        }
        // Set after both branches, so a project without a row gets its id and name too, and
        // whatever the stored JSON holds for them is overridden.
        stats.project_id = project.id;
        stats.project_name = project_display_name(project);
        statistics.push_back(std::move(stats));
    }
    return statistics;
}

Result<void> save_project_index_stats(WorkspaceState& workspace, const ProjectIndexStats& stats) {
    // Built before the lock is taken, so the lock covers only the write.
    std::string text = json::write_json(stats);
    auto database = TRY(lock_database(workspace));
    // The SELECT yields no row when the project is gone, so nothing is inserted and no conflict
    // arises. With ?4 bound to 0 the CASE picks the stored settings_hash: a row with hash A and
    // old JSON ends with hash A and the new JSON, and ?2 reaches only a newly inserted row.
    return database->run(
        "INSERT INTO project_indexes(project_id,settings_hash,json) SELECT ?1,?2,?3 WHERE "
        "EXISTS(SELECT 1 FROM projects WHERE id=?1) ON CONFLICT(project_id) DO UPDATE SET "
        "json=excluded.json,settings_hash=CASE WHEN ?4 THEN excluded.settings_hash ELSE "
        "project_indexes.settings_hash END",
        stats.project_id, "", text, int64_t{0});
}

Result<void> store_index_status(WorkspaceState& workspace, const IndexStatus& status) {
    std::string text = json::write_json(status);
    auto database = TRY(lock_database(workspace));
    // The key is fixed, so the first save inserts the row and later ones replace its value.
    return database->run(
        "INSERT INTO kv(key,value) VALUES('index',?1) ON CONFLICT(key) DO UPDATE SET "
        "value=excluded.value",
        text);
}

}  // namespace quillet
