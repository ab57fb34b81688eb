// The process-wide runtime and task handles.
#include "runtime/runtime.h"

#include <algorithm>
#include <array>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <thread>

namespace quillet::runtime {

namespace {

// Blocking steps wait on disks, processes, dialogs and the network; a generous pool keeps a few
// slow steps from holding up everything else.
constexpr size_t BLOCKING_THREADS = 32;

}  // namespace

void TaskControl::abort() {
    asio::post(strand, [control = shared_from_this()] {
        control->signal.emit(asio::cancellation_type::terminal);
    });
}

Runtime::Runtime(size_t worker_threads, size_t blocking_threads)
    : m_workers(worker_threads), m_blocking(blocking_threads) {}

asio::thread_pool::executor_type Runtime::lane_executor(BlockingLane lane) {
    switch (lane) {
        case BlockingLane::Index:
            return m_index_lane.get_executor();
        case BlockingLane::Search:
            return m_search_lane.get_executor();
        case BlockingLane::Shared:
            break;
    }
    return m_blocking.get_executor();
}

void Runtime::shutdown() {
    // Workers first: no task is left to post new blocking steps. Then the blocking pool and the
    // lanes, whose running steps end on their own.
    m_workers.stop();
    m_workers.join();
    const std::array pools{&m_blocking, &m_index_lane, &m_search_lane};
    for (asio::thread_pool* pool : pools)
        pool->stop();
    for (asio::thread_pool* pool : pools)
        pool->join();
}

Runtime& Runtime::shared() {
    static Runtime* runtime = [] {
        size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
        return new Runtime(workers, BLOCKING_THREADS);
    }();
    return *runtime;
}

TaskHandle Runtime::spawn(asio::awaitable<void> task) {
    auto control = std::make_shared<TaskControl>(asio::make_strand(m_workers.get_executor()));
    asio::co_spawn(
        control->strand, std::move(task),
        asio::bind_cancellation_slot(control->signal.slot(),
                                     [control](std::exception_ptr) { control->done.store(true); }));
    return TaskHandle(control);
}

namespace detail {

std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& error) {
        return std::string("the task panicked: ") + error.what();
    } catch (...) {
        return "the task panicked";
    }
}

}  // namespace detail

}  // namespace quillet::runtime
