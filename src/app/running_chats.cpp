// Pruning the running-chat registry. See running_chats.h.
#include "app/running_chats.h"

#include "workspace/project_rows.h"

namespace quillet::app {

// Aborts and drops running chats whose project can no longer be loaded, holding the registry lock
// for the whole pass; chats without a project stay.
Result<void> prune_state_for_missing_projects(Guarded<RunningChats>& running_chats,
                                              WorkspaceState& workspace) {
    auto chats = TRY(running_chats.lock());
    for (auto entry = chats->begin(); entry != chats->end();) {
        const RunningChat& chat = entry->second;
        if (chat.project_id && !load_project(workspace, *chat.project_id)) {
            chat.task.abort();
            // erase returns the following entry, so the walk never uses an invalidated iterator.
            entry = chats->erase(entry);
        } else {
            ++entry;
        }
    }
    return {};
}

}  // namespace quillet::app
