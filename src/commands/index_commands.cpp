// The index and search commands. See index_commands.h.
#include "commands/index_commands.h"

#include "indexing/index_driver.h"
#include "indexing/index_statistics.h"
#include "indexing/search.h"
#include "runtime/reconciliation.h"
#include "workspace/project_rows.h"

namespace quillet::commands {

// These bodies start index work or read its results, and they differ in who does the work. A full
// rebuild is handed to the reconciliation loop through a flag in the shared state, while clearing
// and re-indexing one project run within the call and then schedule the search tables. The two
// searches share one engine call and differ in mode, depth and limit.
Result<IndexStatus> rebuild_index(runtime::AppState& state, runtime::AppHandle app,
                                  WorkspaceState& workspace) {
    // The request comes before the snapshot, so a loop that starts at once may show in it.
    state.reconcile_full->store(true);
    // The flag has to be stored before this request: a pass that starts at once could otherwise
    // miss it and not run as a full one.
    runtime::request_reconciliation(state, app);
    return snapshot_index_status(workspace);
}

Result<IndexStatus> index_status(WorkspaceState& workspace) {
    return snapshot_index_status(workspace);
}

Result<std::vector<ProjectIndexStats>> index_statistics(WorkspaceState& workspace) {
    return load_index_statistics(workspace);
}

Result<IndexStatus> clear_project_index(WorkspaceState& workspace, const ProjectId& project_id) {
    // TRY leaves on failure, so the search tables are scheduled after a successful clear and not
    // otherwise.
    IndexStatus status = TRY(clear_project_index_data(workspace, project_id.value));
    runtime::prepare_search_tables_later(workspace);
    return status;
}

Result<IndexStatus> reindex_project(WorkspaceState& workspace, const ProjectId& project_id) {
    // Only the success of this load matters; the project itself is dropped.
    TRY(load_project(workspace, project_id));
    IndexStatus status = TRY(refresh_index(workspace, project_id.value, IndexForce::Full));
    runtime::prepare_search_tables_later(workspace);
    return status;
}

Result<std::vector<SearchHit>> search_files(WorkspaceState& workspace, const std::string& query,
                                            const std::optional<ProjectId>& project_id,
                                            const std::string& mode) {
    // An absent project stays nullopt, which makes the search cover all projects.
    std::optional<std::string> project;
    if (project_id)
        project = project_id->value;
    return search_index(workspace, query, project, search_mode_named(mode), SearchDepth::Unlimited,
                        SEARCH_FILES_LIMIT);
}

Result<std::vector<SearchHit>> search_folders(WorkspaceState& workspace, const std::string& query) {
    return search_index(workspace, query, std::nullopt, SearchMode::Folder, SearchDepth::TopLevels,
                        SEARCH_FOLDERS_LIMIT);
}

}  // namespace quillet::commands
