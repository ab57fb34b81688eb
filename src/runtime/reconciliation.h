// The reconciliation loop: after a command changed what must be indexed (or the worker's cycle
// re-scanned the sources), the index of every project is refreshed in the index lane. Three
// shared flags make sure that at most one loop runs, that a request made while one runs is
// served by one more pass, and that a rebuild's full re-index is not lost.
#pragma once

#include <memory>

#include "runtime/app_state.h"
#include "runtime/shell.h"
#include "workspace/workspace_state.h"

namespace quillet::runtime {

// The three flags of AppState, shared with the loop.
struct ReconcileFlags {
    SharedFlag running;
    SharedFlag requested;
    SharedFlag full;
};

ReconcileFlags reconcile_flags(const AppState& state);

// Marks a reconciliation as requested and, when no loop runs, starts one in the index lane.
// Never blocks and never fails. Any thread.
void request_reconciliation(AppState& state, const AppHandle& app);

// Brings the search's kept tables up to the index in the search lane (prepare_search_tables), so
// that the next search finds them ready; a search queued behind the step waits for it and uses
// what it built. The step holds the workspace's search shelf, not the workspace. Never blocks and
// never fails. Any thread.
void prepare_search_tables_later(WorkspaceState& workspace);

// Runs passes until no request is pending: each takes the full flag as the pass's force,
// refreshes the index of all projects, emits "maintenance-error" with the failure text when the
// refresh failed, prepares the search's tables in the search lane after the workspace's first
// pass, after a forced one and after one that recorded changes for the kept tables
// (prepare_search_tables_later) and emits "library-changed" after every pass. A refresh that
// throws counts as a failed one, reported as "The background task could not complete: " + what was
// thrown, and the loop goes on; nothing escapes to the calling thread. The caller has just switched
// `flags.running` from false to true; the loop clears it. Blocking; runs on the calling thread.
void run_reconciliation_loop(const std::shared_ptr<WorkspaceState>& workspace,
                             const ReconcileFlags& flags, const AppHandle& app);

}  // namespace quillet::runtime
