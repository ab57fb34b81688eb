// The reconciliation loop and its request. See reconciliation.h.
#include "runtime/reconciliation.h"

#include <asio/post.hpp>

#include "indexing/index_driver.h"
#include "indexing/search.h"
#include "runtime/events.h"
#include "runtime/runtime.h"

namespace quillet::runtime {

namespace {

// Holds the claim on `running` for one pass; gives it up when the pass ends, however it ends.
class RunningClaim {
public:
    explicit RunningClaim(std::atomic<bool>& running) : m_running(running) {}
    ~RunningClaim() { release(); }
    RunningClaim(const RunningClaim&) = delete;
    RunningClaim& operator=(const RunningClaim&) = delete;
    void release() {
        if (m_held)
            m_running.store(false, std::memory_order_seq_cst);
        m_held = false;
    }

private:
    std::atomic<bool>& m_running;
    bool m_held = true;
};

bool try_claim(std::atomic<bool>& running) {
    bool expected = false;
    return running.compare_exchange_strong(expected, true, std::memory_order_seq_cst);
}

}  // namespace

void prepare_search_tables_later(WorkspaceState& workspace) {
    asio::post(Runtime::shared().lane_executor(BlockingLane::Search), [shelf = workspace.search]() {
        // A failure leaves the work to the next search, which reports it.
        (void)prepare_search_tables(*shelf);
    });
}

ReconcileFlags reconcile_flags(const AppState& state) {
    return ReconcileFlags{state.reconcile_running, state.reconcile_requested, state.reconcile_full};
}

void request_reconciliation(AppState& state, const AppHandle& app) {
    ReconcileFlags flags = reconcile_flags(state);
    flags.requested->store(true, std::memory_order_seq_cst);
    if (!try_claim(*flags.running))
        return;
    asio::post(Runtime::shared().lane_executor(BlockingLane::Index),
               [workspace = state.workspace, flags, app]() {
                   run_reconciliation_loop(workspace, flags, app);
               });
}

void run_reconciliation_loop(const std::shared_ptr<WorkspaceState>& workspace,
                             const ReconcileFlags& flags, const AppHandle& app) {
    while (true) {
        {
            RunningClaim claim(*flags.running);
            flags.requested->store(false, std::memory_order_seq_cst);
            bool force = flags.full->exchange(false, std::memory_order_seq_cst);
            if (workspace) {
                // An exception from a library underneath must not escape the loop: on a lane
                // or the worker thread it would end the process. It counts as a failed refresh.
                auto refresh = [&] {
                    return refresh_index(*workspace, std::nullopt,
                                         force ? IndexForce::Full : IndexForce::Incremental);
                };
                auto refreshed = detail::run_step(refresh);
                if (!refreshed)
                    emit_maintenance_error(app, refreshed.error());
                // So that no user's first search reads the tables or meets a pass's changes:
                // after start-up's first pass, after a rebuild, which rewrites every row, and
                // after a pass that recorded changes for the kept tables (a pass that changed
                // nothing posts nothing).
                SearchShelf& shelf = *workspace->search;
                bool pending = shelf.changes_pending.exchange(false);
                if (force || !shelf.first_preparation.exchange(true) || pending)
                    prepare_search_tables_later(*workspace);
            }
            emit_library_changed(app);
            claim.release();
        }
        if (!flags.requested->load(std::memory_order_seq_cst))
            return;
        if (!try_claim(*flags.running))
            return;
    }
}

}  // namespace quillet::runtime
