// What a subsystem's workflow needs of the program's runtime, without including it: running a
// blocking step where blocking is allowed, starting a task that outlives its caller, and sending
// an event to the front end. The runtime fills a TaskContext with its pools and the shell's
// events (runtime/task_context.h); tests fill one with their own.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/json_codec.h"
#include "base/result.h"

namespace quillet {

// The events of the back end and their payloads.
inline constexpr std::string_view LIBRARY_CHANGED_EVENT = "library-changed";      // null
inline constexpr std::string_view MAINTENANCE_ERROR_EVENT = "maintenance-error";  // sentence
inline constexpr std::string_view ASSISTANT_CHANGED_EVENT = "assistant-changed";  // record
inline constexpr std::string_view ASSISTANT_FILES_CHANGED_EVENT = "assistant-files-changed";

// Runs one blocking step on a thread where blocking is allowed (the runtime's blocking pool)
// and resumes when it has run. Fails with a sentence when the step could not run: it threw, the
// pool dropped it, or the awaiting task was aborted.
using BlockingRunner = std::function<asio::awaitable<Result<void>>(std::function<void()>)>;

// Handle of a started task. Dropping it neither waits for nor stops the task.
class TaskHandle {
public:
    // The runtime's side of a handle.
    class Control {
    public:
        virtual ~Control() = default;
        virtual void abort() = 0;
        virtual bool finished() const = 0;
    };

    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<Control> control) : m_control(std::move(control)) {}

    // Asks the task to stop: the step it awaits keeps running to its end, but the task stops
    // waiting for it and ends at its next suspension. Any thread; idempotent; no effect on a
    // finished task or an empty handle.
    void abort() const {
        if (m_control)
            m_control->abort();
    }
    // True once the task has ended (returned or stopped by abort); false for an empty handle.
    // Any thread.
    bool finished() const { return m_control && m_control->finished(); }

private:
    std::shared_ptr<Control> m_control;
};

// The runtime as a subsystem sees it. A plain value: copy it into every task that needs it.
struct TaskContext {
    BlockingRunner run_blocking;
    // Starts the task and returns its handle at once; exceptions escaping the task end it
    // quietly. Any thread.
    std::function<TaskHandle(asio::awaitable<void>)> spawn;
    // Sends the event with its compact JSON payload ("null" for none); failures are ignored. Any
    // thread.
    std::function<void(std::string_view, std::string)> emit;
};

namespace detail {

template <typename Outcome>
asio::awaitable<Outcome> await_blocking(BlockingRunner run, std::function<void()> step,
                                        std::shared_ptr<std::optional<Outcome>> outcome) {
    auto running = run(std::move(step));
    Result<void> ran = co_await std::move(running);
    if (!ran)
        co_return fail(std::move(ran).error());
    co_return std::move(**outcome);
}

}  // namespace detail

// Runs a blocking step (a callable that owns its inputs and returns a Result) through `run` and
// awaits it; returns exactly what the step returned, or the runner's sentence when the step did
// not run to its end. As with the runtime's own run_blocking, the step is a named variable taken
// by reference and moved from (GCC 12 destroys the captures of a lambda written inside a
// co_await twice).
template <typename Step>
    requires(!std::is_const_v<Step>)
asio::awaitable<std::invoke_result_t<Step&>> run_blocking(const BlockingRunner& run, Step& step) {
    using Outcome = std::invoke_result_t<Step&>;
    auto outcome = std::make_shared<std::optional<Outcome>>();
    // Shared so that the erased step stays copyable whatever the step holds.
    auto held = std::make_shared<Step>(std::move(step));
    std::function<void()> erased = [held, outcome] { outcome->emplace((*held)()); };
    return detail::await_blocking<Outcome>(run, std::move(erased), std::move(outcome));
}

// Emits the event with the payload's compact JSON. Any thread.
template <typename T>
void emit_event(const TaskContext& tasks, std::string_view event, const T& payload) {
    tasks.emit(event, json::write_json(payload));
}

}  // namespace quillet
