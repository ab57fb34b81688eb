// The "project-reconciliation" thread: once at start and then whenever the configured scan
// interval has passed (never sooner than 30 s after the previous cycle, 120 s when the settings
// cannot be read), it re-scans the sources and runs the reconciliation loop, which refreshes the
// index. It holds the workspace only during a tick and ends at the first tick after the
// workspace is gone, or as soon as its owner asks it to stop; start-up joins it before the
// process ends, so that no pass runs while the process tears down its libraries.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/result.h"
#include "runtime/reconciliation.h"
#include "runtime/shell.h"
#include "workspace/workspace_state.h"

namespace quillet::app {

using WorkerClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds WORKER_TICK{1};
inline constexpr uint64_t MIN_CYCLE_INTERVAL_SECONDS = 30;
inline constexpr uint64_t UNREADABLE_SETTINGS_INTERVAL_SECONDS = 120;

// What the worker calls; production wires the real operations, tests script them.
struct WorkerEnvironment {
    std::function<WorkerClock::time_point()> now = [] { return WorkerClock::now(); };
    std::function<void(std::chrono::milliseconds)> sleep;
    // The settings' scanIntervalSeconds, or a failure when the settings cannot be read.
    std::function<Result<uint64_t>(WorkspaceState&)> scan_interval;
    // The source scan; its failure is reported as "maintenance-error".
    std::function<Result<void>(WorkspaceState&)> reconcile;
    // The reconciliation loop, called with the claim on the running flag already taken.
    std::function<void(const std::shared_ptr<WorkspaceState>&, const runtime::ReconcileFlags&,
                       const runtime::AppHandle&)>
        loop;
};

// The environment of the real program: system clock, a sleep that ends early when `stop` is
// requested, load_settings, scan_connected_sources and run_reconciliation_loop.
WorkerEnvironment default_worker_environment(std::stop_token stop = {});

// Whether a cycle is due: always before the first cycle; never while the settings say 0; else
// when the whole seconds since the last cycle reach max(interval, 30). `interval` is nothing
// when the settings could not be read (120 s applies).
bool cycle_due(std::optional<WorkerClock::time_point> last_cycle, std::optional<uint64_t> interval,
               WorkerClock::time_point now);

// The thread body. Returns when the workspace no longer exists or `stop` was requested (checked
// before each tick and after each sleep; a cycle in progress runs to its end).
void reconciliation_worker(std::weak_ptr<WorkspaceState> workspace, runtime::ReconcileFlags flags,
                           runtime::AppHandle app, WorkerEnvironment environment,
                           std::stop_token stop = {});

// The "project-reconciliation" thread, owned by start-up. Not thread-safe: start and stop it
// from one thread.
class ReconciliationThread {
public:
    ReconciliationThread() = default;
    ReconciliationThread(const ReconciliationThread&) = delete;
    ReconciliationThread& operator=(const ReconciliationThread&) = delete;
    // Stops and joins the thread.
    ~ReconciliationThread() { stop(); }

    // Starts the thread (after stopping and joining one started before). Fails with the
    // system's text when the thread cannot be created.
    Result<void> start(std::weak_ptr<WorkspaceState> workspace, runtime::ReconcileFlags flags,
                       runtime::AppHandle app);

    // Asks the thread to stop, which ends its tick wait at once, and waits until it has ended
    // (after the cycle in progress, if any). No effect when no thread runs.
    void stop();

private:
    std::jthread m_thread;
};

}  // namespace quillet::app
