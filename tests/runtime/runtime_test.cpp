// The runtime on its own: aborting a task, steps that outlive their task, and poisoned locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include "base/guarded.h"
#include "runtime/runtime.h"

namespace quillet::runtime {
namespace {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 24000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(Runtime, AnAbortedTaskStopsWaitingButItsStepRunsToTheEnd) {
    std::latch step_started(1);
    std::latch release_step(1);
    std::atomic<bool> step_finished{false};
    std::atomic<bool> task_resumed{false};
    std::string outcome;

    auto task = [&]() -> asio::awaitable<void> {
        auto slow_step = [&]() -> Result<int> {
            step_started.count_down();
            release_step.wait();
            step_finished = true;
            return 7;
        };
        Result<int> result = co_await run_blocking(slow_step);
        outcome = result ? "value" : result.error();
        task_resumed = true;
        // The next suspension of an aborted task ends it.
        auto quick_step = []() -> Result<int> { return 1; };
        co_await run_blocking(quick_step);
        outcome = "continued after abort";
    };
    TaskHandle handle = Runtime::shared().spawn(task());
    step_started.wait();
    handle.abort();
    ASSERT_TRUE(wait_until([&] { return handle.finished(); }));
    EXPECT_TRUE(task_resumed);
    EXPECT_EQ(outcome, "The background task could not complete: the task was aborted");
    EXPECT_FALSE(step_finished);

    release_step.count_down();
    EXPECT_TRUE(wait_until([&] { return step_finished.load(); }));
}

// A coroutine lambda's captures die with the closure, so spawned tasks are plain functions.
asio::awaitable<void> add_two(std::atomic<int>& done) {
    auto step = []() -> Result<int> { return 2; };
    Result<int> value = co_await run_blocking(step);
    done += *value;
}

TEST(Runtime, DroppedHandlesLeaveTasksRunning) {
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i)
        (void)Runtime::shared().spawn(add_two(done));
    EXPECT_TRUE(wait_until([&] { return done.load() == 40; }));
}

TEST(Guarded, AHolderThatUnwindsPoisonsTheLock) {
    Guarded<int> guarded(1);
    {
        auto access = guarded.lock().value();
        *access = 2;
    }
    EXPECT_EQ(*guarded.lock().value(), 2);
    try {
        auto access = guarded.lock().value();
        *access = 3;
        throw std::runtime_error("fault while holding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(guarded.poisoned());
    Result<Guarded<int>::Access> again = guarded.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quillet::runtime
