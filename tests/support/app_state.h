// The shared state of the program over a test's own workspace, as start-up would make it, for
// tests that call commands through the table without starting the program.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "base/guarded.h"
#include "runtime/app_state.h"
#include "workspace/workspace_state.h"

namespace quillet::testing {

// Fresh state whose workspace handle points at `workspace` without owning it: the test keeps
// the workspace alive for as long as the state is used.
inline std::shared_ptr<runtime::AppState> app_state_over(WorkspaceState& workspace) {
    return std::make_shared<runtime::AppState>(
        std::shared_ptr<WorkspaceState>(std::shared_ptr<void>(), &workspace), nullptr, "");
}

// Waits (up to two minutes) until no reconciliation runs: one that a command requested runs on
// the blocking pool and must end before the test's workspace goes away.
inline void wait_until_reconciled(const runtime::AppState& state) {
    for (int i = 0; i < 12000 && state.reconcile_running->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace quillet::testing
