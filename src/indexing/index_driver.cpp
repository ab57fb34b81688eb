// The index driver. See index_driver.h.
#include "indexing/index_driver.h"

#include <algorithm>

#include "base/clock.h"
#include "base/json_codec.h"
#include "indexing/exclusion_rules.h"
#include "indexing/index_statistics.h"
#include "indexing/index_upkeep.h"
#include "indexing/search.h"
#include "workspace/project_rows.h"
#include "workspace/settings_store.h"

namespace quillet {

namespace {

// Indexed files and projects with indexed entries, over connected sources. Counted as the join
// of files, projects and sources would count them (ids are unique, so each row of files meets
// at most one project and one source), but read from covering indexes: the files from the
// folders index, the projects by one probe each, so no row of files is read and nothing is
// sorted.
constexpr std::string_view COUNT_INDEXED =
    "SELECT (SELECT COUNT(*) FROM files f INDEXED BY files_folders WHERE f.directory=0 AND "
    "f.project_id IN (SELECT p.id FROM projects p JOIN sources s ON s.id=p.source_id WHERE "
    "s.connected=1)),(SELECT COUNT(*) FROM projects p JOIN sources s ON s.id=p.source_id WHERE "
    "s.connected=1 AND EXISTS(SELECT 1 FROM files f WHERE f.project_id=p.id))";

// Writes one project's cleared state in one transaction on the main connection, counts the rows
// it deleted into `deleted` and returns the record of the change for the search's tables. The
// transaction takes the write lock at once, so the fingerprint read first is the state the
// deletions start from.
Result<IndexChange> clear_rows(DatabaseGuard& database, const std::string& project_id,
                               const std::string& cleared_json, IndexGarbage& deleted) {
    auto transaction =
        TRY(sqlite::Transaction::begin(database.db(), sqlite::TransactionMode::Immediate));
    IndexCommitStart start = TRY(begin_index_commit(database.db()));
    TRY(database->run("DELETE FROM file_contents WHERE project_id=?1", project_id));
    deleted.text_rows = static_cast<uint64_t>(database->changes());
    TRY(database->run("DELETE FROM files WHERE project_id=?1", project_id));
    deleted.name_rows = static_cast<uint64_t>(database->changes());
    TRY(database->run(
        "INSERT INTO project_indexes(project_id,settings_hash,json) VALUES(?1,'',?2) ON "
        "CONFLICT(project_id) DO UPDATE SET settings_hash='',json=excluded.json",
        project_id, cleared_json));
    TRY(transaction.commit());
    IndexChange change;
    change.scope = IndexChangeScope::WholeProject;
    change.project_id = project_id;
    change.before = std::move(start.before);
    change.after = index_after_commit(database.db(), start);
    return change;
}

}  // namespace

Result<void> count_indexed_files(WorkspaceState& workspace) {
    int64_t files = 0;
    int64_t projects = 0;
    {
        auto database = TRY(lock_database(workspace));
        auto statement = TRY(database->prepare(COUNT_INDEXED));
        if (TRY(statement.step())) {
            files = statement.column_int64(0);
            projects = statement.column_int64(1);
        }
    }
    TRY(update_index_status(workspace, [&](IndexStatus& status) {
        status.files = static_cast<uint64_t>(std::max<int64_t>(files, 0));
        status.projects = static_cast<uint64_t>(std::max<int64_t>(projects, 0));
    }));
    return {};
}

Result<IndexStatus> refresh_index(WorkspaceState& workspace,
                                  const std::optional<std::string>& filter, IndexForce force) {
    auto index_guard = TRY(workspace.index_lock.lock());
    Settings settings = TRY(load_settings(workspace));
    IndexSettings indexing = std::move(settings.indexing);
    TRY(validate_index_settings(indexing));
    std::string fingerprint = index_settings_fingerprint(indexing);
    TRY(update_index_status(workspace, [](IndexStatus& status) {
        status.running = true;
        status.message = std::string(READING_PROJECT_METADATA);
    }));

    Result<std::string> pass = run_index_pass(workspace, filter, force, indexing, fingerprint);
    int64_t finished_at = pass ? now_millis() : 0;
    TRY(update_index_status(workspace, [&](IndexStatus& status) {
        status.running = false;
        if (pass) {
            status.message = *pass;
            status.last_indexed = finished_at;
        } else {
            status.message = std::string(INDEX_INTERRUPTED) + pass.error();
        }
    }));
    TRY(count_indexed_files(workspace));
    IndexStatus snapshot = TRY(snapshot_index_status(workspace));
    TRY(store_index_status(workspace, snapshot));
    // The index answers the same whatever the upkeep's outcome; what a failed merge or checkpoint
    // leaves behind is taken up again after the next pass.
    (void)tidy_index_storage(workspace);
    if (!pass)
        return fail(std::move(pass).error());
    return snapshot;
}

Result<IndexStatus> clear_project_index_data(WorkspaceState& workspace,
                                             const std::string& project_id) {
    auto index_guard = TRY(workspace.index_lock.lock());
    Project project = TRY(load_project(workspace, project_id));
    std::string display_name = project_display_name(project);
    ProjectIndexStats cleared{
        .project_id = project.id,
        .project_name = display_name,
        .status = std::string(INDEX_STATUS_CLEARED),
        .message = std::string(INDEX_CLEARED_NOTE),
    };
    {
        IndexChange change;
        {
            auto database = TRY(lock_database(workspace));
            IndexGarbage deleted;
            change = TRY(clear_rows(database, project.id, json::write_json(cleared), deleted));
            workspace.index_garbage.text_rows += deleted.text_rows;
            workspace.index_garbage.name_rows += deleted.name_rows;
        }
        record_index_change(workspace, std::move(change));
    }
    TRY(count_indexed_files(workspace));
    TRY(update_index_status(workspace, [&](IndexStatus& status) {
        status.message =
            "Cleared the index for " + display_name + ". Project files were not changed.";
    }));
    IndexStatus snapshot = TRY(snapshot_index_status(workspace));
    TRY(store_index_status(workspace, snapshot));
    return snapshot;
}

}  // namespace quillet
