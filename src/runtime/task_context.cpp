// The runtime's TaskContext. See task_context.h.
#include "runtime/task_context.h"

#include "runtime/runtime.h"

namespace quillet::runtime {

// Connects the subsystems' callbacks to the runtime: steps go through run_blocking, tasks to the
// shared Runtime, events to the captured handle.
asio::awaitable<Result<void>> run_blocking_step(std::function<void()> step) {
    // run_blocking needs a callable returning a Result, so the void step is wrapped; an exception
    // it throws comes back as the error.
    auto blocking = [step = std::move(step)]() -> Result<void> {
        step();
        return {};
    };
    Result<void> ran = co_await run_blocking(blocking);
    co_return ran;
}

TaskContext task_context(AppHandle app) {
    return TaskContext{
        &run_blocking_step,
        [](asio::awaitable<void> task) { return Runtime::shared().spawn(std::move(task)); },
        [app = std::move(app)](std::string_view event, std::string payload_json) {
            app.emit(event, std::move(payload_json));
        }};
}

}  // namespace quillet::runtime
