// Upkeep of the running-chat registry when projects leave the library: a reply whose project can
// no longer be loaded (its source was removed or disconnected) is stopped and forgotten, so it
// cannot write into a project the user took away.
#pragma once

#include "base/result.h"
#include "runtime/app_state.h"

namespace quillet::runtime {

// Aborts and removes every running reply of a project that load_project no longer finds (for
// any reason); replies of the global assistant are kept, and the pending messages stay as they
// are. A poisoned registry lock skips the pass: the source change it follows has committed and
// still succeeds. Takes the registry lock, then the database lock for each lookup. Blocking.
void prune_state_for_missing_projects(Guarded<RunningChats>& running_chats,
                                      WorkspaceState& workspace);

}  // namespace quillet::runtime
