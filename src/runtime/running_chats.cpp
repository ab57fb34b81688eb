// Pruning the running-chat registry. See running_chats.h.
#include "runtime/running_chats.h"

#include "workspace/project_rows.h"

namespace quillet::runtime {

// Walks the registry once while holding its lock, stopping and dropping each chat whose project
// lookup comes back empty. A chat without a project id skips the lookup and stays.
void prune_state_for_missing_projects(Guarded<RunningChats>& running_chats,
                                      WorkspaceState& workspace) {
    auto locked = running_chats.lock();
    if (!locked)
        return;
    auto& chats = *locked;
    for (auto entry = chats->begin(); entry != chats->end();) {
        const RunningChat& chat = entry->second;
        if (chat.project_id && !load_project(workspace, *chat.project_id)) {
            chat.task.abort();
            // Erasing invalidates this iterator, so the loop continues from the one erase returns.
            entry = chats->erase(entry);
        } else {
            ++entry;
        }
    }
}

}  // namespace quillet::runtime
