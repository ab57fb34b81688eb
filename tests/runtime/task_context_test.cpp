// The runtime behind the subsystems' seam: a step run through a TaskContext answers as one run on
// the runtime directly (its value, a throw, an abort), a spawned task reports its end through the
// seam's handle, and events reach the shell.
#include "runtime/task_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/eventually.h"
#include "support/recording_shell.h"
#include "support/run_task.h"

namespace quillet::runtime {
namespace {

using quillet::testing::eventually;
using quillet::testing::run_task;

asio::awaitable<Result<std::string>> through_seam(TaskContext tasks, bool throws) {
    // A step that owns a move-only value, as the Word parse's steps do.
    auto step = [owned = std::make_unique<std::string>("owned"), throws]() -> Result<std::string> {
        if (throws)
            throw std::runtime_error("boom");
        return *owned;
    };
    Result<std::string> outcome = co_await run_blocking(tasks.run_blocking, step);
    co_return outcome;
}

TEST(TaskContext, AStepAnswersWithItsOwnResultOrTheRuntimesSentence) {
    TaskContext tasks = task_context(AppHandle());
    Result<std::string> value = run_task(through_seam(tasks, false));
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, "owned");
    Result<std::string> thrown = run_task(through_seam(tasks, true));
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), "The background task could not complete: the task panicked: boom");
}

TEST(TaskContext, AnAbortedTaskStopsWaitingForItsStepAndItsHandleSeesTheEnd) {
    TaskContext tasks = task_context(AppHandle());
    auto step_started = std::make_shared<std::latch>(1);
    auto release_step = std::make_shared<std::latch>(1);
    auto outcome = std::make_shared<std::string>();
    auto body = [](TaskContext context, std::shared_ptr<std::latch> started,
                   std::shared_ptr<std::latch> release,
                   std::shared_ptr<std::string> out) -> asio::awaitable<void> {
        auto slow = [started, release]() -> Result<int> {
            started->count_down();
            release->wait();
            return 7;
        };
        Result<int> result = co_await run_blocking(context.run_blocking, slow);
        *out = result ? "value" : result.error();
    };
    TaskHandle handle = tasks.spawn(body(tasks, step_started, release_step, outcome));
    step_started->wait();
    EXPECT_FALSE(handle.finished());
    handle.abort();
    EXPECT_TRUE(eventually([&] { return handle.finished(); }));
    release_step->count_down();
    EXPECT_EQ(*outcome, "The background task could not complete: the task was aborted");
    EXPECT_FALSE(TaskHandle().finished());
}

TEST(TaskContext, EventsReachTheShellAsCompactJson) {
    auto shell = std::make_shared<quillet::testing::RecordingShell>();
    TaskContext tasks = task_context(AppHandle(shell));
    emit_event(tasks, MAINTENANCE_ERROR_EVENT, std::string("Disk \"full\""));
    EXPECT_EQ(shell->events(), std::vector<std::string>{R"(maintenance-error "Disk \"full\"")"});
}

}  // namespace
}  // namespace quillet::runtime
