// Assembling the library snapshot from its five sources.
#include "workspace/library.h"

#include "base/sqlite_records.h"
#include "workspace/project_rows.h"
#include "workspace/settings_store.h"

namespace quillet {

Result<std::vector<Template>> list_templates(WorkspaceState& workspace) {
    auto database = TRY(lock_database(workspace));
    return sqlite::query_records<Template>(
        database.db(), "SELECT json FROM templates ORDER BY id='default' DESC,id");
}

Result<LibrarySnapshot> load_library(WorkspaceState& workspace) {
    LibrarySnapshot snapshot;
    snapshot.sources = TRY(list_sources(workspace));
    snapshot.projects = TRY(list_connected_projects(workspace));
    snapshot.templates = TRY(list_templates(workspace));
    snapshot.settings = TRY(load_settings(workspace));
    snapshot.index_status = TRY(snapshot_index_status(workspace));
    return snapshot;
}

}  // namespace quillet
