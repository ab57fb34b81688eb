// The one shared state of the program, created by setup_app and handed to every command. Its
// fields are shared handles: a command or worker clones the ones it needs, and each object lives
// until its last handle is gone. AppState itself is never locked; every map has its own lock.
//
// The lock order of the whole program. A task holding a lock takes only locks further down this
// list, never one above it; locks that are not listed are leaves, held alone. Every lock is a
// PoisonMutex (or a Guarded value on one): a holder that fails inside marks it, and every later
// attempt fails with "poisoned lock: another task failed inside" ("Database lock failed. Restart
// the app." for the database lock).
//   1. running_chats: taken while no other lock is held; its holder may load projects (9).
//   2. word_sessions (Word parsing sessions): short sections of page bookkeeping, never across
//      rendering or a model request; held while a parsed document is checked and filed as a
//      source, so its holder takes assistant_lock (3), then a registry lock (4), then the
//      database (9), in that order.
//   3. workspace->assistant_lock: the assistant's changes; files results in the registries (4).
//   4. a source registry lock (prepared_sources, source_approvals), one at a time and never
//      both: an answer to a permission request frees source_approvals before it takes
//      assistant_lock. A send holds prepared_sources across its database write (9).
//   5. workspace->library_lock: source changes, the library scan and project creation.
//   6. workspace->project_meta_lock: one project or source record, inside the library lock (5)
//      for source changes and the scan; a PROJECT.md save holds it around file_write_lock (8).
//   7. workspace->index_lock: an index refresh or clearing; reads settings and projects (9) and
//      updates the index status (10). Never taken while the library lock is held: the
//      reconciliation loop scans the library first and refreshes the index after.
//   8. workspace->file_write_lock: writes to project files; loads the project (9) inside.
//   9. the workspace's database lock: one connection, a few statements at a time; its holder
//      takes no other lock.
//  10. the workspace's index status lock: its holder changes or copies the status and takes no
//      other lock; it is never held together with the database lock.
// Leaves: ai_store->lock (files of the AI folder only), inspector_contexts (list operations only,
// never held across a scan, a dialog or a request), the keyring's own locks, the runtime's
// internal hand-off locks, and workspace->search->lock (what the searches keep).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ai/ai_store.h"
#include "assistant/source_registries.h"
#include "base/guarded.h"
#include "chat/chat_turn.h"
#include "inspector/inspector_context.h"
#include "runtime/runtime.h"
#include "word/word_sessions.h"
#include "workspace/workspace_state.h"

namespace quillet::runtime {

using quillet::AiStore;

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// Every field starts empty or false at each start; nothing here survives the process.
struct AppState {
    // Fresh state around the opened workspace (null while none is open), the AI folder's store
    // and the folder for the Word preparations' working folders (empty: visual parsing is
    // unavailable): every registry and map empty, every flag false, the clocks the steady ones.
    // Start-up and the tests make the state only this way, so no handle is ever left null.
    AppState(std::shared_ptr<WorkspaceState> opened_workspace, std::shared_ptr<AiStore> store,
             std::string word_work);

    // The handles are set once at start-up and never replaced, so they are read without a lock;
    // what they point to guards itself as documented at each field.

    // The opened workspace: data folder, database connection and the workspace locks (items 3
    // and 5 to 10 of the lock order).
    std::shared_ptr<WorkspaceState> workspace;
    // The AI folder; its files are guarded by ai_store->lock (a leaf).
    std::shared_ptr<AiStore> ai_store;
    // Guarded by its own lock, item 1 of the lock order.
    std::shared_ptr<Guarded<RunningChats>> running_chats;
    // Set before the first command and only read afterwards; no lock.
    ChatTurnOptions chat_turn;
    // Permission requests for attached sources; guarded by its own lock, item 4.
    std::shared_ptr<Guarded<assistant::SourceApprovals>> source_approvals;
    // Prepared sources waiting for a send; guarded by its own lock, item 4.
    std::shared_ptr<Guarded<assistant::PreparedSources>> prepared_sources;
    // The monotonic clock the source registries read their ages from; set once, no lock.
    assistant::MonotonicClock source_clock;
    // Visual Word parsing sessions by id; guarded by its own plain lock, item 2.
    std::shared_ptr<Guarded<word::WordSessionMap>> word_sessions;
    // The monotonic clock the Word sessions read their idle time from; set once, no lock.
    word::SessionClock word_clock;
    // The folder of the program's own that holds the working folders of Word preparations
    // (<database folder>/word-work); set once, no lock. Empty: visual parsing is unavailable.
    std::string word_work_folder;
    // Reviewed inspector contexts awaiting their draft; guarded by its own lock, a leaf.
    std::shared_ptr<Guarded<InspectorContexts>> inspector_contexts;
    // Atomic, no lock. A reconciliation loop is executing; set only by a compare-and-swap from
    // false.
    SharedFlag reconcile_running;
    // Atomic, no lock. Another reconciliation was asked for while one ran.
    SharedFlag reconcile_requested;
    // Atomic, no lock. The next index refresh re-indexes everything.
    SharedFlag reconcile_full;
};

}  // namespace quillet::runtime
