// Upkeep of the index's storage after a pass. A full-text index keeps a deleted row's entries,
// and a marker that cancels them, in its segments until a merge reaches both; a full re-index
// deletes and re-inserts every text, so without merging each one would leave a complete second
// copy behind. The upkeep merges a full-text index once the rows deleted since its last merge
// reach a quarter of its rows, hands free pages back to the file system, cuts the write-ahead log
// back and hands the pass's freed memory back to the system after every pass.
#pragma once

#include "base/result.h"
#include "workspace/workspace_state.h"

namespace quillet {

// Pages of segment data one merge step writes; each step is its own short write, so other
// writers get the database between steps.
inline constexpr int INDEX_MERGE_STEP_PAGES = 1000;

// Merges file_text and file_names when their deleted rows (workspace.index_garbage) call for it,
// on a connection of its own, and resets those counts; hands free pages back to the file system
// once they are a tenth of the file; truncates the write-ahead log; then, whether or not those
// steps failed, releases free memory (release_free_memory).
// Changes no row, so search answers stay the same. The caller holds index_lock. Fails with the
// engine's message (a failed merge leaves a correct index, only a larger one). Blocking.
Result<void> tidy_index_storage(WorkspaceState& workspace);

}  // namespace quillet
