// The row of a command whose work is one blocking body:
//   blocking<&write_file, "projectId", "path", "content", "revision", "force">("write_file")
// The adapter reads the arguments and the injected parameters (the workspace among them, with
// its one refusal), runs the body on the blocking pool and, when the body succeeded, performs
// the row's declared after-steps and those the body's answer asks for. Bodies are plain
// functions returning Result<T> or Result<Answer<T>>; all coroutine code stays in this file.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "commands/run_command.h"
#include "runtime/events.h"
#include "runtime/reconciliation.h"
#include "runtime/runtime.h"

namespace quillet::commands {

// A body's result with after-steps that depend on what it did (set_source_connected reconciles
// only when connecting). They add to the row's own.
template <typename T>
struct Answer {
    T value;
    After after = After::Nothing;
};

namespace detail {

template <typename R>
struct BodyResult;
template <typename T>
struct BodyResult<Result<T>> {
    using Value = T;
    static constexpr bool ANSWER = false;
};
template <typename T>
struct BodyResult<Result<Answer<T>>> {
    using Value = T;
    static constexpr bool ANSWER = true;
};

inline void perform_after_steps(After steps, const CommandEnvironment& environment) {
    if (has_step(steps, After::LibraryChanged))
        runtime::emit_library_changed(environment.app);
    if (has_step(steps, After::Reconcile) && environment.state)
        runtime::request_reconciliation(*environment.state, environment.app);
}

template <auto BODY, Key... KEYS>
struct BlockingCommand {
    using P = Parameters<BODY, KEYS...>;
    using Outcome = typename Signature<decltype(BODY)>::Return;
    using Body = BodyResult<Outcome>;

    // The reply of a finished body, after-steps done.
    static CommandReply finish(Outcome outcome, const RowOptions& options,
                               const CommandEnvironment& environment) {
        if (!outcome) {
            std::string error = std::move(outcome).error();
            if (options.task_failure == TaskFailure::Unprefixed &&
                error.starts_with(runtime::BACKGROUND_TASK_FAILED))
                error.erase(0, runtime::BACKGROUND_TASK_FAILED.size());
            return CommandReply::failure(std::move(error));
        }
        After steps = options.after;
        std::string json;
        if constexpr (Body::ANSWER) {
            steps = steps | outcome->after;
            json = json::write_json(outcome->value);
        } else if constexpr (std::is_void_v<typename Body::Value>) {
            json = "null";
        } else {
            json = json::write_json(*outcome);
        }
        perform_after_steps(steps, environment);
        return CommandReply::success(std::move(json));
    }

    // Coroutine rules of GCC 12 (see runtime.h): no TRY here, and the step is a named variable.
    static asio::awaitable<void> run(RowOptions options, CommandEnvironment environment,
                                     Invocation invocation) {
        typename P::Slots slots;
        Result<void> read = P::read(invocation.command, environment, invocation, slots);
        if (!read) {
            invocation.reply(CommandReply::failure(std::move(read).error()));
            co_return;
        }
        auto step = [slots = std::move(slots)]() mutable -> Outcome { return P::call(slots); };
        Outcome outcome = co_await runtime::run_blocking(step, options.lane);
        CommandReply reply = finish(std::move(outcome), options, environment);
        invocation.reply(std::move(reply));
    }

    static void start(const CommandEntry& entry, const CommandEnvironment& environment,
                      Invocation&& invocation) {
        // The task's handle is dropped: nothing waits for or cancels a command from outside.
        (void)runtime::Runtime::shared().spawn(
            run(entry.options, environment, std::move(invocation)));
    }
};

}  // namespace detail

// The row for a command whose work is the blocking BODY. NAME must be a string literal's view
// (it is kept). The body must not be a coroutine; it runs on the blocking pool (in the lane that
// `options` names) and may block.
template <auto BODY, Key... KEYS>
constexpr CommandEntry blocking(std::string_view name, RowOptions options = {}) {
    return CommandEntry{name, CommandMode::Task, &detail::BlockingCommand<BODY, KEYS...>::start,
                        options};
}

}  // namespace quillet::commands
