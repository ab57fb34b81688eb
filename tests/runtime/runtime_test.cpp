// The runtime on its own: aborting a task, steps that outlive their task, the lanes, and
// poisoned locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/guarded.h"
#include "runtime/runtime.h"

namespace quillet::runtime {
namespace {

using namespace std::chrono_literals;

// Checks the condition first and sleeps only when it does not hold, so a true condition costs no
// delay. The 24000 rounds of 5 ms give at least 120 seconds before it answers false, which lets a
// stuck task fail the test instead of hanging it.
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
        // The abort ends the task at this wait, so the assignment below is never reached and
        // `outcome` keeps the error from the first step.
        co_await run_blocking(quick_step);
        outcome = "continued after abort";
    };
    TaskHandle handle = Runtime::shared().spawn(task());
    // The abort must find the task waiting on a step that is already running; aborting sooner
    // would test a different case.
    step_started.wait();
    handle.abort();
    // `release_step` is still closed here, so the task can finish only by giving up its wait, and
    // `step_finished` must still be false below.
    ASSERT_TRUE(wait_until([&] { return handle.finished(); }));
    EXPECT_TRUE(task_resumed);
    EXPECT_EQ(outcome, "The background task could not complete: the task was aborted");
    EXPECT_FALSE(step_finished);

    // The step uses latches and flags that live in this function, so the test may not return
    // before the step has set its last flag.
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
    // Each of the 20 tasks adds 2, so the sum reaches 40 only if none was stopped when its handle
    // was dropped. Seeing 40 also means that no task will touch `done` again.
    EXPECT_TRUE(wait_until([&] { return done.load() == 40; }));
}

// The thread a step of `lane` runs on, asked through a command task as the commands ask.
asio::awaitable<void> note_lane_thread(BlockingLane lane, std::promise<std::thread::id>& where) {
    auto step = []() -> Result<std::thread::id> { return std::this_thread::get_id(); };
    Result<std::thread::id> id = co_await run_blocking(step, lane);
    where.set_value(*id);
}

// Blocks the caller until the task has answered, which keeps `where` alive while the task holds a
// reference to it.
std::thread::id lane_thread(BlockingLane lane) {
    std::promise<std::thread::id> where;
    auto answer = where.get_future();
    (void)Runtime::shared().spawn(note_lane_thread(lane, where));
    return answer.get();
}

TEST(Runtime, EachLaneRunsItsStepsInOrderOnOneThreadOfItsOwn) {
    constexpr int STEPS = 40;
    for (BlockingLane lane : {BlockingLane::Index, BlockingLane::Search}) {
        // Asked before the steps are posted: once the first of them holds the lane's only thread,
        // this call could not return until `release_first` opens.
        std::thread::id thread = lane_thread(lane);
        std::latch release_first(1);
        std::mutex lock;
        std::vector<int> order;
        std::vector<std::thread::id> threads;
        std::atomic<int> running{0};
        int most_at_once = 0;  // guarded by `lock`
        std::latch done(STEPS);
        for (int i = 0; i < STEPS; ++i)
            asio::post(Runtime::shared().lane_executor(lane), [&, i] {
                // Counts the steps inside this body, this one included. Two overlapping steps
                // would make `now` 2, and `most_at_once` would keep that peak after both had left.
                int now = running.fetch_add(1) + 1;
                if (i == 0)
                    release_first.wait();
                {
                    std::lock_guard<std::mutex> guard(lock);
                    most_at_once = std::max(most_at_once, now);
                    order.push_back(i);
                    threads.push_back(std::this_thread::get_id());
                }
                running.fetch_sub(1);
                done.count_down();
            });
        // While the lane's first step holds its thread, the pool and the other lane still run.
        std::thread::id other =
            lane_thread(lane == BlockingLane::Index ? BlockingLane::Search : BlockingLane::Index);
        EXPECT_NE(other, thread);
        EXPECT_NE(lane_thread(BlockingLane::Shared), thread);
        release_first.count_down();
        // The steps hold references to this round's locals, so all 40 must have counted down
        // before the results are read and the round ends.
        done.wait();
        EXPECT_EQ(most_at_once, 1);
        std::vector<int> expected(STEPS);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(order, expected);
        EXPECT_EQ(threads, std::vector<std::thread::id>(STEPS, thread));
    }
}

TEST(Guarded, AHolderThatUnwindsPoisonsTheLock) {
    Guarded<int> guarded(1);
    {
        auto access = guarded.lock().value();
        *access = 2;
    }
    EXPECT_EQ(*guarded.lock().value(), 2);
    // Here `access` is destroyed by the exception leaving the block, not by a normal end of scope
    // as above. That difference alone poisons the lock, and a later `lock()` then returns an error
    // instead of access.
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
