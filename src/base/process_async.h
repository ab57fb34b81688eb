// run_process for asynchronous tasks: the run goes to a thread of its own (a child may run for
// minutes, longer than a pool thread may be held), and the waiting task is resumed when the run
// has ended. Cancelling the waiting task kills the child's group at once; the task resumes only
// after the child was reaped, so whatever the caller releases next (a work folder, a lock) is
// released after the processes are gone.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>

#include "base/process.h"

namespace quillet {

// As run_process, awaited. `limits.cancel` is created when absent. Completes with
// ProcessFailureKind::Cancelled when the waiting task was cancelled (an Asio cancellation slot,
// as a task abort or a losing `||` branch emits). Await from a strand or a single-threaded context.
asio::awaitable<std::expected<ProcessOutput, ProcessFailure>> run_process_async(
    ProcessCommand command, std::optional<std::string> input, RunLimits limits);

}  // namespace quillet
