// The one shared state of the program, created by setup_app and handed to every command. Its
// fields are shared handles: a command or worker clones the ones it needs, and each object lives
// until its last handle is gone. AppState itself is never locked; every map has its own lock.
//
// Lock order (never take an earlier lock while holding a later one):
//   1. running_chats (taken first and never while another lock is held)
//   2. the word-session lock or the workspace's assistant lock
//   3. a source registry lock (prepared sources, source approvals)
//   4. the workspace's library lock, then its project lock
//   5. the database lock, always last
// ai_store->lock guards files only and is never held together with another lock.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "runtime/runtime.h"
#include "workspace/workspace_state.h"

namespace quillet::runtime {

// The AI file store: the AI folder and the lock that its users hold while they read and rewrite
// files there (preferences.json), so that read-modify-write sequences never interleave. Start-up
// does not create the folder.
struct AiStore {
    explicit AiStore(std::string folder) : dir(std::move(folder)) {}
    const std::string dir;  // always a folder named "ai"
    std::mutex lock;        // guards the files in dir, no data of its own
};

// One assistant reply in progress.
struct RunningChat {
    std::string pending_message_id;         // the assistant message the reply will fill
    std::optional<std::string> project_id;  // absent for a chat of the global assistant
    TaskHandle task;                        // aborts the reply
};

// Chat id → the reply running in it; at most one per chat. Not persisted.
using RunningChats = std::map<std::string, RunningChat>;

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// Every field starts empty or false at each start; nothing here survives the process.
// Further fields (inspector contexts, prepared sources, source approvals, Word sessions) join as
// their subsystems are built.
struct AppState {
    // The opened workspace: data folder, database connection and the workspace locks.
    std::shared_ptr<WorkspaceState> workspace;
    std::shared_ptr<AiStore> ai_store;
    // Under its own lock, first in the lock order and taken while no other lock is held; a
    // holder that fails inside poisons it ("poisoned lock: another task failed inside").
    std::shared_ptr<Guarded<RunningChats>> running_chats;
    // A reconciliation loop is executing; set only by a compare-and-swap from false.
    SharedFlag reconcile_running;
    // Another reconciliation was asked for while one ran.
    SharedFlag reconcile_requested;
    // The next index refresh re-indexes everything.
    SharedFlag reconcile_full;
};

}  // namespace quillet::runtime
