// Per-project index statistics in project_indexes. A project without a row reads as
// "neverIndexed"; the name in a record is refreshed from the project on every read, so a changed
// alias shows at once. The settings fingerprint column is only ever set by a successful pass.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "records/index_status.h"
#include "records/library.h"
#include "workspace/workspace_state.h"

namespace quillet {

// The name that statistics, index messages and search hits show: the alias when it is not
// empty, else the folder name.
std::string project_display_name(const Project& project);

// The statistics of every project of a connected source, in project path order. Fails with the
// text of list_connected_projects, the engine's message or the JSON reader's text (no partial
// list). Holds the database lock for all the per-project reads. Blocking.
Result<std::vector<ProjectIndexStats>> load_index_statistics(WorkspaceState& workspace);

// Stores the record as the project's statistics. A new row starts with an empty settings
// fingerprint; an existing row keeps its fingerprint; a project that no longer exists writes
// nothing and succeeds. Fails with the engine's message. Blocking.
Result<void> save_project_index_stats(WorkspaceState& workspace, const ProjectIndexStats& stats);

// Writes the status to kv "index", from where the next start loads it (with running false).
// Callers pass a snapshot of the live status; never hold the index status lock while calling.
// Fails with the engine's message. Blocking.
Result<void> store_index_status(WorkspaceState& workspace, const IndexStatus& status);

}  // namespace quillet
