/*
 * Checks when a reconciliation cycle falls due and how the worker loop runs its cycles, without
 * waiting in real time. The timing rule is tried alone on made-up time points. The loop then runs
 * on the calling thread with an environment of lambdas: the sleep hook moves a fake clock forward
 * and the reconcile hook notes its reading. Such a run ends when the sleep hook releases the
 * workspace. The last two tests start from the default environment instead and end the wait or the
 * worker through a stop token.
 */
#include "app/reconciliation_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_shell.h"
#include "support/temp_folder.h"

namespace quillet::app {
namespace {

using namespace std::chrono_literals;

TEST(CycleDue, TimingRules) {
    WorkerClock::time_point start{};
    struct Case {
        std::optional<int> since_last;  // seconds since the last cycle; nothing before the first
        std::optional<uint64_t> interval;
        bool due;
    };
    // With no earlier cycle one is due even for interval 0, which otherwise turns repeats off:
    // 1000 s later is still not due. Intervals below 30 count as 30, so 10 is refused at 29 s and
    // accepted at 30 s. No interval means 120 s.
    const Case cases[] = {
        {std::nullopt, 0, true},
        {std::nullopt, std::nullopt, true},
        {1000, 0, false},
        {29, 10, false},
        {30, 10, true},
        {299, 300, false},
        {300, 300, true},
        {119, std::nullopt, false},
        {120, std::nullopt, true},
    };
    for (const auto& test_case : cases) {
        std::optional<WorkerClock::time_point> last;
        WorkerClock::time_point now = start + 10000s;
        if (test_case.since_last)
            last = now - std::chrono::seconds(*test_case.since_last);
        // The failure text shows -1 for no earlier cycle and 999 for no interval; neither value
        // occurs in the table, so a failing row can be told apart.
        EXPECT_EQ(cycle_due(last, test_case.interval, now), test_case.due)
            << test_case.since_last.value_or(-1) << " " << test_case.interval.value_or(999);
    }
    // Fractions of a second do not count.
    EXPECT_FALSE(cycle_due(start, 30, start + 29999ms));
}

struct WorkerRun {
    std::vector<int> cycle_seconds;  // when each cycle started, in seconds since the start
    std::vector<std::string> events;
};

// Runs the worker for `ticks` ticks of a fake clock with the given settings answers.
WorkerRun run_worker(int ticks, std::function<Result<uint64_t>()> interval, bool scan_fails = false,
                     int cycle_seconds = 0) {
    // Declared before the workspace, so it is destroyed after it: the folder goes only once this
    // function's hold on the workspace has ended.
    testing::TempFolder folder;
    auto workspace = open_workspace(folder.path()).value();
    auto shell = std::make_shared<testing::RecordingShell>();
    runtime::ReconcileFlags flags{std::make_shared<std::atomic<bool>>(false),
                                  std::make_shared<std::atomic<bool>>(false),
                                  std::make_shared<std::atomic<bool>>(false)};
    WorkerRun run;
    WorkerClock::time_point start{};
    WorkerClock::time_point now = start;
    int tick = 0;
    WorkerEnvironment environment;
    environment.now = [&] { return now; };
    // Advances the fake clock instead of waiting. At the last tick it drops the workspace, which
    // is what makes the worker return; without this the call below would not end.
    environment.sleep = [&](std::chrono::milliseconds duration) {
        now += duration;
        if (++tick >= ticks)
            workspace.reset();
    };
    environment.scan_interval = [&](WorkspaceState&) { return interval(); };
    environment.reconcile = [&](WorkspaceState&) -> Result<void> {
        // Noted before the cycle's own duration is added, so the list holds start times, not end
        // times.
        run.cycle_seconds.push_back(static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(now - start).count()));
        now += std::chrono::seconds(cycle_seconds);
        if (scan_fails)
            return fail("Cannot open source directory: gone");
        return {};
    };
    // Does no indexing: it emits an event to mark its place after the reconcile step, then gives
    // back the running flag.
    environment.loop = [](const std::shared_ptr<WorkspaceState>&,
                          const runtime::ReconcileFlags& claim, const runtime::AppHandle& app) {
        app.emit("library-changed", "null");
        claim.running->store(false);
    };
    // Runs on this thread, so the hooks can hold the local variables by reference without a lock.
    reconciliation_worker(workspace, flags, runtime::AppHandle(shell), environment);
    run.events = shell->events();
    return run;
}

TEST(ReconciliationWorker, IntervalZeroRunsOnlyTheStartCycle) {
    EXPECT_EQ(run_worker(200, [] { return uint64_t{0}; }).cycle_seconds, std::vector<int>{0});
}

TEST(ReconciliationWorker, ShortIntervalsAreRaisedToThirtySeconds) {
    // The interval of 10 becomes 30. The run stops short of 120 s, so the start at 90 is the last.
    EXPECT_EQ(run_worker(100, [] { return uint64_t{10}; }).cycle_seconds,
              (std::vector<int>{0, 30, 60, 90}));
}

TEST(ReconciliationWorker, CountsFromTheEndOfTheLastCycle) {
    // Each cycle takes 5 s: the first ends at 5 and the next starts at 5 + 300 = 305; that one
    // ends at 310, which gives 610.
    EXPECT_EQ(run_worker(
                  700, [] { return uint64_t{300}; }, false, 5)
                  .cycle_seconds,
              (std::vector<int>{0, 305, 610}));
}

TEST(ReconciliationWorker, UnreadableSettingsMeanTwoMinutes) {
    EXPECT_EQ(
        run_worker(250, []() -> Result<uint64_t> { return fail("bad settings"); }).cycle_seconds,
        (std::vector<int>{0, 120, 240}));
}

TEST(ReconciliationWorker, ScanFailureIsReportedBeforeTheLoopRuns) {
    // Interval 0 keeps the run to one cycle, so exactly two events are expected. The failed scan
    // is reported but does not keep the loop step from running.
    auto run = run_worker(2, [] { return uint64_t{0}; }, true);
    EXPECT_EQ(run.events,
              (std::vector<std::string>{"maintenance-error \"Cannot open source directory: gone\"",
                                        "library-changed null"}));
}

// The real tick wait ends as soon as the worker is asked to stop, however long the tick; a plain
// sleep would hold this test for an hour.
TEST(ReconciliationWorker, AStopRequestEndsTheTickWait) {
    std::stop_source source;
    WorkerEnvironment environment = default_worker_environment(source.get_token());
    // The request may come before the wait starts or during it; both must end it. The thread uses
    // source by reference, so it is joined before source goes out of scope.
    std::thread stopper([&] { source.request_stop(); });
    environment.sleep(std::chrono::hours(1));
    stopper.join();
}

TEST(ReconciliationWorker, AStoppedWorkerReturnsAfterItsCurrentCycle) {
    testing::TempFolder folder;
    auto workspace = open_workspace(folder.path()).value();
    runtime::ReconcileFlags flags{std::make_shared<std::atomic<bool>>(false),
                                  std::make_shared<std::atomic<bool>>(false),
                                  std::make_shared<std::atomic<bool>>(false)};
    std::stop_source source;
    int cycles = 0;
    WorkerEnvironment environment = default_worker_environment(source.get_token());
    environment.scan_interval = [](WorkspaceState&) -> Result<uint64_t> { return 0; };
    environment.reconcile = [&](WorkspaceState&) -> Result<void> {
        ++cycles;
        source.request_stop();  // asked while the cycle runs: the cycle still ends
        return {};
    };
    environment.loop = [](const std::shared_ptr<WorkspaceState>&,
                          const runtime::ReconcileFlags& claim,
                          const runtime::AppHandle&) { claim.running->store(false); };
    // The workspace stays alive: only the stop request can end the worker.
    reconciliation_worker(workspace, flags, runtime::AppHandle(), environment, source.get_token());
    // Reaching this line is part of the check: with the workspace alive, a worker that missed the
    // stop request would never return.
    EXPECT_EQ(cycles, 1);
    EXPECT_FALSE(flags.running->load());
}

}  // namespace
}  // namespace quillet::app
