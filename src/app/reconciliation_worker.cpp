// The reconciliation worker thread. See reconciliation_worker.h.
#include "app/reconciliation_worker.h"

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "runtime/events.h"
#include "workspace/library.h"
#include "workspace/settings_store.h"
#include "workspace/sources.h"

namespace quillet::app {

// Repeats a source scan and the reconciliation loop on a background thread for as long as the
// workspace lives. Each tick takes a strong reference to the workspace, reads the interval and
// lets cycle_due decide; a due cycle runs the scan and then the loop if the running flag can be
// claimed. One stop token reaches both the tick loop and the sleep, so a stop request also cuts
// the wait short.
bool cycle_due(std::optional<WorkerClock::time_point> last_cycle, std::optional<uint64_t> interval,
               WorkerClock::time_point now) {
    if (!last_cycle)
        return true;
    if (interval && *interval == 0)
        return false;
    // An interval of 10 is raised to 30 and an unreadable one becomes 120. With 30 wanted, 29.9 s
    // elapsed truncates to 29 and is not yet due.
    uint64_t wanted = std::max(interval.value_or(UNREADABLE_SETTINGS_INTERVAL_SECONDS),
                               MIN_CYCLE_INTERVAL_SECONDS);
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *last_cycle).count();
    // The sign is tested before the cast, which would turn a negative span into a huge one that
    // counts as due.
    return elapsed >= 0 && static_cast<uint64_t>(elapsed) >= wanted;
}

WorkerEnvironment default_worker_environment(std::stop_token stop) {
    WorkerEnvironment environment;
    environment.sleep = [stop](std::chrono::milliseconds duration) {
        // Nothing notifies this variable: only a stop request ends the wait early.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, duration, [] { return false; });
    };
    environment.scan_interval = [](WorkspaceState& workspace) -> Result<uint64_t> {
        // Asked every tick: the stored library answers without a read while nothing was
        // written. A part of it other than the settings may fail to read; the settings alone
        // decide then.
        if (auto stored = load_stored_library(workspace))
            return (*stored)->settings.scan_interval_seconds;
        return TRY(load_settings(workspace)).scan_interval_seconds;
    };
    environment.reconcile = [](WorkspaceState& workspace) {
        return scan_connected_sources(workspace);
    };
    environment.loop = runtime::run_reconciliation_loop;
    return environment;
}

void reconciliation_worker(std::weak_ptr<WorkspaceState> workspace, runtime::ReconcileFlags flags,
                           runtime::AppHandle app, WorkerEnvironment environment,
                           std::stop_token stop) {
    std::optional<WorkerClock::time_point> last_cycle;
    while (!stop.stop_requested()) {
        {
            // The strong reference ends with this block, before the sleep, so the wait never keeps
            // the workspace alive.
            std::shared_ptr<WorkspaceState> strong = workspace.lock();
            if (!strong)
                return;
            Result<uint64_t> interval = environment.scan_interval(*strong);
            std::optional<uint64_t> known_interval;
            if (interval)
                known_interval = *interval;
            if (cycle_due(last_cycle, known_interval, environment.now())) {
                bool idle = false;
                // If the flag is already taken, last_cycle stays as it was, so the next tick
                // checks again.
                if (flags.running->compare_exchange_strong(idle, true)) {
                    if (auto scanned = environment.reconcile(*strong); !scanned) {
                        runtime::emit_maintenance_error(app, scanned.error());
                    }
                    environment.loop(strong, flags, app);
                    // Taken after the loop, so the interval counts from the end of a cycle,
                    // however long it ran.
                    last_cycle = environment.now();
                }
            }
        }
        environment.sleep(WORKER_TICK);
    }
}

Result<void> ReconciliationThread::start(std::weak_ptr<WorkspaceState> workspace,
                                         runtime::ReconcileFlags flags, runtime::AppHandle app) {
    // The old worker must end first: a new jthread starts running before the assignment joins the
    // old one, so the two could overlap.
    stop();
    try {
        m_thread = std::jthread([workspace = std::move(workspace), flags = std::move(flags),
                                 app = std::move(app)](std::stop_token stop) mutable {
            // Thread names are cut at 15 bytes on Linux.
            pthread_setname_np(pthread_self(), "project-reconci");
            reconciliation_worker(std::move(workspace), std::move(flags), std::move(app),
                                  default_worker_environment(stop), stop);
        });
    } catch (const std::system_error& error) {
        return fail(error.what());
    }
    return {};
}

void ReconciliationThread::stop() {
    if (!m_thread.joinable())
        return;
    // Without the request, join would wait until the workspace is gone.
    m_thread.request_stop();
    m_thread.join();
}

}  // namespace quillet::app
