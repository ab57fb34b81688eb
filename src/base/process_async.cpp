// The thread hand-over of run_process_async, in the shape of an Asio asynchronous operation so
// that the awaiting coroutine's cancellation slot reaches the run's ProcessCancel.
#include "base/process_async.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <thread>

namespace quillet {

namespace {

using Outcome = std::expected<ProcessOutput, ProcessFailure>;

struct StartRun {
    template <typename Handler>
    void operator()(Handler handler, ProcessCommand command, std::optional<std::string> input,
                    RunLimits limits) const {
        // The waiter's executor, and a tracked copy that keeps an io_context waiting only for
        // this run from running out of work. The tracked copy travels into the completion, so it
        // is released on the waiter's context while that context still exists, never afterwards
        // by this thread.
        auto executor = asio::get_associated_executor(handler);
        auto work = asio::prefer(executor, asio::execution::outstanding_work.tracked);
        auto cancellation = asio::get_associated_cancellation_slot(handler);
        auto waiting = std::make_shared<std::optional<Handler>>(std::move(handler));
        std::shared_ptr<ProcessCancel> cancel = limits.cancel;
        if (cancellation.is_connected())
            cancellation.assign([cancel](asio::cancellation_type) { cancel->cancel(); });
        std::thread([waiting, executor, work = std::move(work), command = std::move(command),
                     input = std::move(input), limits = std::move(limits)]() mutable {
            std::optional<std::string_view> view;
            if (input)
                view = *input;
            Outcome outcome = run_process(command, view, limits);
            asio::post(executor,
                       [waiting, outcome = std::move(outcome), work = std::move(work)]() mutable {
                           auto slot = asio::get_associated_cancellation_slot(**waiting);
                           if (slot.is_connected())
                               slot.clear();
                           auto completion = std::move(**waiting);
                           waiting->reset();
                           std::move(completion)(std::move(outcome));
                       });
        }).detach();
    }
};

}  // namespace

asio::awaitable<Outcome> run_process_async(ProcessCommand command, std::optional<std::string> input,
                                           RunLimits limits) {
    if (!limits.cancel) {
        auto cancel = ProcessCancel::create();
        if (!cancel)
            co_return std::unexpected(ProcessFailure{ProcessFailureKind::Start, cancel.error()});
        limits.cancel = std::move(*cancel);
    }
    StartRun start;
    Outcome outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(
        start, asio::use_awaitable, std::move(command), std::move(input), std::move(limits));
    co_return outcome;
}

}  // namespace quillet
