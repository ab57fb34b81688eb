// The commands of the file index: status and statistics, rebuilding, clearing and re-indexing
// one project, and the two searches. Each is a blocking body named by its command-table row;
// clearing and re-indexing run in the index lane, one at a time, because both wait for the
// index lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "records/identifiers.h"
#include "records/index_status.h"
#include "records/results.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"

namespace quillet::commands {

// Asks for a full re-index of every project through the reconciliation loop and returns the
// live status at once (it may still show the previous outcome). Blocking.
Result<IndexStatus> rebuild_index(runtime::AppState& state, runtime::AppHandle app,
                                  WorkspaceState& workspace);

// The live index status. Fails only with a lock sentence. Blocking.
Result<IndexStatus> index_status(WorkspaceState& workspace);

// The statistics of every project of a connected source. Fails with the text of
// load_index_statistics. Blocking.
Result<std::vector<ProjectIndexStats>> index_statistics(WorkspaceState& workspace);

// Clears one project's index (its row emits "library-changed" after success), then brings the
// search's tables up in the search lane. Fails with "Project not found. Refresh your library."
// or the engine's message. Blocking.
Result<IndexStatus> clear_project_index(WorkspaceState& workspace, const ProjectId& project_id);

// Re-reads every file of one project (forced pass; its row emits "library-changed" after
// success), then brings the search's tables up in the search lane. Fails with "Project not
// found. Refresh your library." before any index work, or with the failure of the refresh.
// Blocking.
Result<IndexStatus> reindex_project(WorkspaceState& workspace, const ProjectId& project_id);

// search_index in the mode named by `mode`, in one project or all, at most 150 hits. The name
// is read as text and turned into the enumeration by search_mode_named, so that a name of no
// mode fails with the search's "Unknown search mode." and only after its blank and length
// rules, not with the argument reader's sentence. Blocking.
Result<std::vector<SearchHit>> search_files(WorkspaceState& workspace, const std::string& query,
                                            const std::optional<ProjectId>& project_id,
                                            const std::string& mode);

// Folders of every project up to depth 3, at most 300 hits. Blocking.
Result<std::vector<SearchHit>> search_folders(WorkspaceState& workspace, const std::string& query);

}  // namespace quillet::commands
