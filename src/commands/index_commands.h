// The commands of the file index: status and statistics, rebuilding, clearing and re-indexing
// one project, and the two searches. Each runs its work on the blocking pool.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "records/index_status.h"
#include "records/results.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"

namespace quillet::commands {

// Asks for a full re-index of every project through the reconciliation loop and returns the
// live status at once (it may still show the previous outcome). Command task.
asio::awaitable<Result<IndexStatus>> rebuild_index(runtime::AppState& state,
                                                   runtime::AppHandle app);

// The live index status. Fails only with a lock sentence. Command task.
asio::awaitable<Result<IndexStatus>> index_status(runtime::AppState& state);

// The statistics of every project of a connected source. Fails with the text of
// load_index_statistics. Command task.
asio::awaitable<Result<std::vector<ProjectIndexStats>>> index_statistics(runtime::AppState& state);

// Clears one project's index and emits "library-changed" after success. Fails with "Project
// not found. Refresh your library." or the engine's message. Command task.
asio::awaitable<Result<IndexStatus>> clear_project_index(runtime::AppState& state,
                                                         runtime::AppHandle app,
                                                         std::string project_id);

// Re-reads every file of one project (forced pass) and emits "library-changed" after success.
// Fails with "Project not found. Refresh your library." before any index work, or with the
// failure of the refresh. Command task.
asio::awaitable<Result<IndexStatus>> reindex_project(runtime::AppState& state,
                                                     runtime::AppHandle app,
                                                     std::string project_id);

// search_index in the mode named by `mode`, in one project or all, at most 150 hits. The name
// is read as text and turned into the enumeration by search_mode_named, so that a name of no
// mode fails with the search's "Unknown search mode." and only after its blank and length
// rules, not with the argument reader's sentence. Command task.
asio::awaitable<Result<std::vector<SearchHit>>> search_files(runtime::AppState& state,
                                                             std::string query,
                                                             std::optional<std::string> project_id,
                                                             std::string mode);

// Folders of every project up to depth 3, at most 300 hits. Command task.
asio::awaitable<Result<std::vector<SearchHit>>> search_folders(runtime::AppState& state,
                                                               std::string query);

}  // namespace quillet::commands
