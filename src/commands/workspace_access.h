// The workspace as the commands reach it: start-up opens it before any command is served, so
// its absence means start-up went wrong, and the command refuses at once.
#pragma once

#include <memory>

#include "base/result.h"
#include "runtime/app_state.h"

namespace quillet::commands {

// The shared workspace, or "The workspace is not open. Restart the app.".
inline Result<std::shared_ptr<WorkspaceState>> workspace_of(const runtime::AppState& state) {
    if (!state.workspace)
        return fail("The workspace is not open. Restart the app.");
    return state.workspace;
}

}  // namespace quillet::commands
