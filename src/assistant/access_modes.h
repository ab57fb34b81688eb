// A project's assistant access mode: how much the assistant may change without asking. One row
// of `assistant_access` per project at most; a project without a row is read only, and no row is
// ever written for that default on its own. The mode is never cached: every reader asks the
// database again, so a change applies to the next operation that reads it.
#pragma once

#include <string_view>

#include "base/result.h"
#include "records/enums.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr std::string_view ASSISTANT_ACCESS_INVALID =
    "The assistant access setting is invalid. Choose an access mode again.";

// The stored mode of the project, or ReadOnly when it has none. Fails with load_project's
// sentence ("Project not found. Refresh your library." for a missing project or a disconnected
// source), "Database lock failed. Restart the app.", the engine's message, or
// ASSISTANT_ACCESS_INVALID for a stored text other than the three names (compared byte for
// byte). Writes nothing. The caller must not hold the database lock. Blocking.
Result<AccessMode> load_assistant_access(WorkspaceState& workspace, std::string_view project_id);

// Stores `mode` for the project (one upsert, in autocommit) under assistant_lock and returns it.
// Fails with "poisoned lock: another task failed inside", load_project's sentence (nothing is
// written), "Database lock failed. Restart the app." or the engine's message; a failure leaves
// the previous mode in place. The caller must hold neither assistant_lock nor the database lock.
// Blocking.
Result<AccessMode> store_assistant_access(WorkspaceState& workspace, std::string_view project_id,
                                          AccessMode mode);

}  // namespace quillet
