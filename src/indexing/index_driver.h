// The one entry point of an index pass and what the user sees of the index: passes and clears
// are serialised by index_lock; the live IndexStatus follows a pass ("Reading project
// metadata…", "Indexing <name>…", the summary) and is stored in kv "index" at the end; the
// settings fingerprint decides when a project needs a full pass.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "indexing/index_pass.h"
#include "records/index_settings.h"
#include "records/index_status.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr std::string_view READING_PROJECT_METADATA = "Reading project metadata\u2026";
inline constexpr std::string_view INDEX_INTERRUPTED = "Index interrupted: ";
inline constexpr std::string_view INDEX_CLEARED_NOTE =
    "Index cleared. Reindex this project to make its files searchable again.";

// Runs one pass under index_lock with the stored index settings and records its outcome in the
// live status and kv "index". `filter` limits the pass to one project id. Returns the status
// after the pass, or the pass's own failure text (the live message then reads "Index
// interrupted: " + text), or the failure of loading or validating the settings (then nothing
// changed), "poisoned lock: another task failed inside", or the engine's message of the recount
// or the "index" row. Blocking.
Result<IndexStatus> refresh_index(WorkspaceState& workspace,
                                  const std::optional<std::string>& filter, IndexForce force);

// Recounts the indexed files and projects of connected sources into the live status. Fails with
// the engine's message or a lock sentence. Blocking.
Result<void> count_indexed_files(WorkspaceState& workspace);

// Deletes one project's entries and text, records it as "cleared" (an unforced pass skips it
// from then on), recounts, sets the message "Cleared the index for <name>. Project files were not
// changed." and stores the status in kv "index". Fails with "Project not found. Refresh your
// library.", the engine's message (the clear rolled back), or a lock sentence. Blocking.
Result<IndexStatus> clear_project_index_data(WorkspaceState& workspace,
                                             const std::string& project_id);

}  // namespace quillet
