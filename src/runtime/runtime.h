// The asynchronous runtime of the commands: a worker pool on which command tasks (C++20
// coroutines on Asio) run, and a separate blocking pool on which their blocking steps run. A task
// never blocks a worker; it hands each step to run_blocking and awaits it. Tasks can be aborted
// through their handle; a step that has started always runs to its end.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "base/task_context.h"

namespace quillet::runtime {

// The prefix of the one error that the dispatch path adds: a step that threw or was cancelled.
inline constexpr std::string_view BACKGROUND_TASK_FAILED =
    "The background task could not complete: ";

using WorkerStrand = asio::strand<asio::thread_pool::executor_type>;

// Shared by a running task and its handles.
struct TaskControl final : TaskHandle::Control, std::enable_shared_from_this<TaskControl> {
    explicit TaskControl(WorkerStrand executor) : strand(std::move(executor)) {}
    // Asks the task to stop at its next suspension (see TaskHandle::abort).
    void abort() override;
    bool finished() const override { return done.load(); }

    WorkerStrand strand;
    asio::cancellation_signal signal;  // touched only on `strand`
    std::atomic<bool> done{false};
};

using quillet::TaskHandle;

// Where a blocking step runs. Shared: on any free thread of the blocking pool. Index and Search:
// one at a time, in order, each on a thread of its own.
// - Index: the steps that wait for the workspace's index lock (and the reconciliation loop), so
//   that a queue of them holds no thread of the pool and starves no other command.
// - Search: the searches, which take the workspace's search lock one at a time.
// One thread per lane also keeps memory bounded: the C library caches freed blocks per thread,
// and passes and searches spread over the pool left such a cache on every thread they touched.
enum class BlockingLane { Shared, Index, Search };

// The two thread pools and the lanes' threads. One process-wide instance, never destroyed (a late
// reply of a dropped task may still reach it); the program stops and joins its threads with
// shutdown() before it ends, so that no step runs while the process tears down its libraries.
class Runtime {
public:
    Runtime(size_t worker_threads, size_t blocking_threads);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The process-wide runtime, created on first use. Any thread.
    static Runtime& shared();

    // Starts the task on its own strand of the worker pool and returns its handle at once.
    // Exceptions escaping the task (an abort surfaces as one) end it quietly. Any thread.
    TaskHandle spawn(asio::awaitable<void> task);

    // Where the blocking steps of `lane` run.
    asio::thread_pool::executor_type lane_executor(BlockingLane lane);

    // How many blocking threads are running a step right now. Any thread.
    size_t busy_blocking_threads() const { return m_busy_blocking.load(); }
    std::atomic<size_t>& busy_blocking_counter() { return m_busy_blocking; }

    // Ends both pools and the lanes: queued command tasks and queued blocking steps are dropped (a
    // dropped step reports "the task was cancelled" to its waiter), steps already running run to
    // their end, and every thread is joined before it returns. Later work posted here never runs.
    // Call once, from the main thread, while no other thread is inside shutdown.
    void shutdown();

private:
    asio::thread_pool m_workers;
    asio::thread_pool m_blocking;
    asio::thread_pool m_index_lane{1};
    asio::thread_pool m_search_lane{1};
    std::atomic<size_t> m_busy_blocking{0};
};

namespace detail {

// A value handed from another thread to one coroutine. The waiter's executor must be a strand or
// a single-threaded context: the wake-up timer is created and touched only there.
template <typename T>
class Handoff : public std::enable_shared_from_this<Handoff<T>> {
public:
    // Stores the value and wakes the waiter, if one is waiting. Any thread; at most once.
    void deliver(T value) {
        std::lock_guard lock(m_mutex);
        m_value.emplace(std::move(value));
        if (m_timer)
            asio::post(m_timer->get_executor(),
                       [self = this->shared_from_this()] { self->m_timer->cancel(); });
    }

    // The delivered value, or nothing when the waiting task was aborted first. One waiter.
    asio::awaitable<std::optional<T>> wait() {
        asio::any_io_executor executor = co_await asio::this_coro::executor;
        {
            std::lock_guard lock(m_mutex);
            if (m_value)
                co_return std::move(m_value);
            // A delivery from now on posts the wake-up to this executor, where it runs only
            // after this coroutine has suspended below.
            m_timer.emplace(executor, asio::steady_timer::time_point::max());
        }
        asio::error_code ignored;
        co_await m_timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        std::lock_guard lock(m_mutex);
        co_return std::move(m_value);
    }

private:
    std::mutex m_mutex;
    std::optional<T> m_value;                   // guarded by m_mutex
    std::optional<asio::steady_timer> m_timer;  // set under m_mutex; used on the waiter's executor
};

std::string describe_current_exception();

// Runs the step and turns an escaping exception into the background-task error.
template <typename Step>
std::invoke_result_t<Step&> run_step(Step& step) {
    try {
        return step();
    } catch (...) {
        return fail(std::string(BACKGROUND_TASK_FAILED) + describe_current_exception());
    }
}

// The job posted to the blocking pool. When the pool drops it unrun, the waiter learns that the
// step was cancelled instead of waiting forever.
template <typename Step>
struct BlockingJob {
    using Outcome = std::invoke_result_t<Step&>;
    Step step;
    std::shared_ptr<Handoff<Outcome>> handoff;
    bool ran = false;

    BlockingJob(Step s, std::shared_ptr<Handoff<Outcome>> h)
        : step(std::move(s)), handoff(std::move(h)) {}
    BlockingJob(BlockingJob&& other) noexcept
        : step(std::move(other.step)), handoff(std::move(other.handoff)), ran(other.ran) {
        other.ran = true;
    }
    BlockingJob(const BlockingJob&) = delete;
    ~BlockingJob() {
        if (!ran && handoff)
            handoff->deliver(fail(std::string(BACKGROUND_TASK_FAILED) + "the task was cancelled"));
    }
    void operator()() {
        ran = true;
        std::atomic<size_t>& busy = Runtime::shared().busy_blocking_counter();
        busy.fetch_add(1);
        Outcome outcome = run_step(step);
        busy.fetch_sub(1);
        handoff->deliver(std::move(outcome));
    }
};

}  // namespace detail

// Two traps of GCC 12 coroutines shape how steps are written:
// - TRY, or any statement expression holding co_await or co_return, does not compile inside a
//   coroutine; check the awaited Result and co_return its error explicitly.
// - A lambda written inside a co_await expression has its captures destroyed twice. So the step
//   is always a named variable, and run_blocking takes it by reference (a lambda written in place
//   does not compile) and moves it into the job, leaving the variable moved-from:
//     auto step = [workspace, path = std::move(path)]() -> Result<FileContent> { ... };
//     Result<FileContent> content = co_await run_blocking(step);
//     if (!content)
//         co_return fail(std::move(content).error());
//
// Runs a blocking step (a callable that owns its inputs and returns a Result) on the blocking
// pool and awaits it. Returns exactly what the step returned; a step that threw, or that the
// pool dropped or the task's abort cut off, gives "The background task could not complete: "
// followed by what happened. Await only from a task started by Runtime::spawn (or from a
// coroutine on a single-threaded context).
namespace detail {

template <typename Outcome>
asio::awaitable<Outcome> await_handoff(std::shared_ptr<Handoff<Outcome>> handoff) {
    std::optional<Outcome> outcome = co_await handoff->wait();
    if (!outcome)
        co_return fail(std::string(BACKGROUND_TASK_FAILED) + "the task was aborted");
    co_return std::move(*outcome);
}

}  // namespace detail

template <typename Step>
    requires(!std::is_const_v<Step>)
asio::awaitable<std::invoke_result_t<Step&>> run_blocking(
    Step& step, BlockingLane lane = BlockingLane::Shared) {
    using Outcome = std::invoke_result_t<Step&>;
    auto handoff = std::make_shared<detail::Handoff<Outcome>>();
    detail::BlockingJob<Step> job(std::move(step), handoff);
    asio::post(Runtime::shared().lane_executor(lane), std::move(job));
    return detail::await_handoff(std::move(handoff));
}

}  // namespace quillet::runtime
