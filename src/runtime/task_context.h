// The program's runtime behind the subsystems' seam (base/task_context.h): blocking steps on the
// shared blocking pool, tasks on the worker pool, events through the shell.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>

#include "base/result.h"
#include "base/task_context.h"
#include "runtime/shell.h"

namespace quillet::runtime {

// Runs one blocking step on the shared blocking pool; the program's BlockingRunner. Fails as
// run_blocking does.
asio::awaitable<Result<void>> run_blocking_step(std::function<void()> step);

// The program's TaskContext: run_blocking_step, Runtime::shared().spawn, and the events of `app`
// (dropped when the handle has no application).
TaskContext task_context(AppHandle app);

}  // namespace quillet::runtime
