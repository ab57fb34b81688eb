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

Result<std::shared_ptr<const LibrarySnapshot>> load_stored_library(WorkspaceState& workspace) {
    // The revision is read before the parts, so a write that lands while they are read makes the
    // next call read them again.
    DatabaseRevision revision;
    {
        auto database = TRY(lock_database(workspace));
        revision = TRY(read_database_revision(database));
    }
    {
        auto cache = TRY(workspace.library_cache_lock.lock());
        if (workspace.library_cache && workspace.library_cache->revision == revision)
            return workspace.library_cache->parts;
    }
    auto parts = std::make_shared<LibrarySnapshot>();
    parts->sources = TRY(list_sources(workspace));
    parts->projects = TRY(list_connected_projects(workspace));
    parts->templates = TRY(list_templates(workspace));
    parts->settings = TRY(load_settings(workspace));
    auto cache = TRY(workspace.library_cache_lock.lock());
    workspace.library_cache = StoredLibrary{revision, parts};
    return std::shared_ptr<const LibrarySnapshot>(std::move(parts));
}

Result<LibrarySnapshot> load_library(WorkspaceState& workspace) {
    LibrarySnapshot snapshot = *TRY(load_stored_library(workspace));
    snapshot.index_status = TRY(snapshot_index_status(workspace));
    return snapshot;
}

}  // namespace quillet
