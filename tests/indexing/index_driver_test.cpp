// The index driver and its commands through the command table: the live status over a pass,
// the stored "index" row, clearing, re-indexing, rebuilding through the reconciliation loop and
// the loop's flags and events.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/clock.h"
#include "base/json_codec.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "index_fixture.h"
#include "indexing/index_seams.h"
#include "indexing/search.h"
#include "runtime/reconciliation.h"
#include "runtime/runtime.h"
#include "support/app_state.h"
#include "support/eventually.h"
#include "support/lanes.h"
#include "support/recording_shell.h"

namespace quillet::testing {
namespace {

// Runs index passes and the reconciliation loop over a small project on disk and checks what they
// leave behind: the live status, the stored row, the index tables and the events sent to the
// shell. A test calls refresh for a bare pass, call for a command by name, or runs the loop on its
// own thread after setting the flags itself. A hook at the PassConnection checkpoint acts in the
// middle of a pass, where it reads the status, asks for another pass or throws. Work handed to a
// lane ends later, so those tests wait for events, poll the running flag or drain the lane before
// they look.
class IndexDriver : public IndexFixture {
protected:
    void SetUp() override {
        // Has to come first: it opens the workspace and adds the source that make_project puts the
        // project into.
        IndexFixture::SetUp();
        m_project = make_project("p1", "alpha");
        // The single file behind the counts of 1 file and 1 project that many tests expect.
        write(m_project, "plan.md", "the launch plan");
        // The fixture owns the workspace; the state only borrows it.
        m_state = app_state_over(workspace());
        m_app = std::make_shared<testing::RecordingShell>();
    }

    commands::CommandReply call(const std::string& name, const std::string& arguments = "{}") {
        return commands::testing::call(commands::command_table(),
                                       {m_state, runtime::AppHandle(m_app)}, name, arguments);
    }

    // The text exactly as stored. Tests compare it with the written form of the live status, so
    // the two must agree in each field and not just in the message.
    std::string stored_index_row() { return query("SELECT value FROM kv WHERE key='index'"); }

    Project m_project;
    std::shared_ptr<runtime::AppState> m_state;
    std::shared_ptr<testing::RecordingShell> m_app;
};

TEST_F(IndexDriver, ThePassShowsItsProgressAndStoresItsOutcome) {
    std::vector<IndexStatus> seen;
    ScopedIndexCheckpointHook hook([&](IndexCheckpoint point, std::string_view) {
        // The status is read while the pass is under way; after refresh returns, the running flag
        // and the "Indexing" message are already gone.
        if (point == IndexCheckpoint::PassConnection)
            seen.push_back(snapshot_index_status(workspace()).value());
        return Result<void>();
    });
    // With a fixed clock the finishing time is known, and the same number appears as the
    // last-indexed time in the expected status.
    ScopedClockOverride clock([] { return int64_t{1'750'000'000'000}; });
    auto status = refresh();
    ASSERT_TRUE(status) << status.error();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].running);
    EXPECT_EQ(seen[0].message, "Indexing alpha\u2026");
    EXPECT_EQ(*status, (IndexStatus{false, 1, 1, 1'750'000'000'000,
                                    "Refreshed 1 projects. No global file-count limit."}));
    EXPECT_EQ(stored_index_row(), json::write_json(*status));
}

TEST_F(IndexDriver, APassThatStopsKeepsTheLastFinishedTime) {
    ASSERT_TRUE(refresh());
    int64_t finished = snapshot_index_status(workspace())->last_indexed;
    // The project's id is text, so a number in its place makes the stored record unreadable and
    // stops the pass with an error.
    exec("UPDATE projects SET json='{\"id\":1}' WHERE id='p1'");
    auto stopped = refresh();
    ASSERT_FALSE(stopped);
    IndexStatus status = snapshot_index_status(workspace()).value();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.message, "Index interrupted: " + stopped.error());
    // Only a finished pass moves this time. The message does change, and the stored row follows
    // it.
    EXPECT_EQ(status.last_indexed, finished);
    EXPECT_EQ(stored_index_row(), json::write_json(status));
}

TEST_F(IndexDriver, InvalidSettingsStopBeforeAnyWork) {
    ASSERT_TRUE(refresh());
    // The whole status is compared afterwards, so refused settings may not even change the
    // message, unlike a pass that is interrupted.
    IndexStatus before = snapshot_index_status(workspace()).value();
    IndexSettings settings = plain_settings();
    settings.folder_patterns = {"../up"};
    set_index_settings(settings);
    auto refused = refresh();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Invalid exclusion pattern ../up. Use project-relative / paths or globs.");
    EXPECT_EQ(snapshot_index_status(workspace()).value(), before);
}

TEST_F(IndexDriver, ClearingAndReindexingAProject) {
    ASSERT_TRUE(refresh());
    auto cleared = call("clear_project_index", R"({"projectId":"p1"})");
    ASSERT_TRUE(cleared.ok()) << cleared.text;
    auto status = json::read_json<IndexStatus>(cleared.text).value();
    EXPECT_EQ(status.message, "Cleared the index for alpha. Project files were not changed.");
    EXPECT_EQ(status.files, 0u);
    EXPECT_EQ(status.projects, 0u);
    // The clear command itself sends this event; the refresh before it has no shell to report to.
    EXPECT_EQ(m_app->events(), std::vector<std::string>{"library-changed null"});
    EXPECT_EQ(rows_of("p1"), std::vector<FileRow>{});
    EXPECT_EQ(content_of("p1", "plan.md"), std::nullopt);
    ProjectIndexStats stats = stats_of("p1");
    EXPECT_EQ(stats.status, "cleared");
    EXPECT_EQ(stats.message,
              "Index cleared. Reindex this project to make its files searchable again.");
    EXPECT_EQ(query("SELECT settings_hash FROM project_indexes WHERE project_id='p1'"), "");
    EXPECT_TRUE(std::filesystem::exists(folder_of(m_project) / "plan.md"));

    // Clearing again is fine; a scheduled pass leaves a cleared project alone.
    ASSERT_TRUE(call("clear_project_index", R"({"projectId":"p1"})").ok());
    auto pass = refresh();
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->message, "Refreshed 0 projects. No global file-count limit.");
    EXPECT_EQ(stats_of("p1").status, "cleared");

    auto reindexed = call("reindex_project", R"({"projectId":"p1"})");
    ASSERT_TRUE(reindexed.ok()) << reindexed.text;
    EXPECT_EQ(json::read_json<IndexStatus>(reindexed.text)->files, 1u);
    EXPECT_EQ(stats_of("p1").status, "indexed");
    // Two clears and one re-index make three events. The scheduled pass in between adds none,
    // because refresh bypasses the shell.
    EXPECT_EQ(m_app->events().size(), 3u);
}

TEST_F(IndexDriver, UnknownOrDisconnectedProjectsAreRefusedWithoutEvents) {
    for (auto command : {"clear_project_index", "reindex_project"}) {
        auto reply = call(command, R"({"projectId":"nope"})");
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.text, "Project not found. Refresh your library.");
    }
    // The project's row is still there, but with its source disconnected it gets the same answer
    // as an id that does not exist.
    set_connected("s1", false);
    EXPECT_EQ(call("reindex_project", R"({"projectId":"p1"})").text,
              "Project not found. Refresh your library.");
    EXPECT_EQ(m_app->events(), std::vector<std::string>{});
}

TEST_F(IndexDriver, TheRecountCountsFilesAndProjectsOfConnectedSourcesOnly) {
    // p2 holds folders only: a project with entries but no files. p3 sits in a second source.
    Project folders_only = make_project("p2", "beta");
    // Two nested folders give p2 rows in the index without a single file.
    std::filesystem::create_directories(folder_of(folders_only) / "empty/deeper");
    std::filesystem::create_directories(source_dir() / "other");
    // The second source's folder lies inside the first one's on disk, but p3 belongs to s2, so
    // connecting or disconnecting s2 decides whether it counts.
    Source other = add_source("s2", (source_dir() / "other").string());
    std::filesystem::create_directories(source_dir() / "other/gamma");
    Project elsewhere = add_project("p3", other, "gamma");
    write(elsewhere, "a.md", "one");
    write(elsewhere, "sub/b.md", "two");
    ASSERT_TRUE(refresh());

    struct Case {
        bool other_connected;
        uint64_t files;
        uint64_t projects;
    };
    // p1 has 1 file and p3 has 2, so all three projects give 3 files. Without s2, p3 drops out and
    // leaves 1 file in 2 projects, since p2 counts even without files. The third case repeats the
    // first: no pass runs in between, so the full counts can only return if disconnecting left the
    // rows in place.
    for (auto [other_connected, files, projects] :
         {Case{true, 3, 3}, Case{false, 1, 2}, Case{true, 3, 3}}) {
        set_connected(other.id, other_connected);
        // The recount updates the live status, which is why the snapshot is taken after it.
        ASSERT_TRUE(count_indexed_files(workspace()));
        auto status = snapshot_index_status(workspace()).value();
        EXPECT_EQ(status.files, files) << other_connected;
        EXPECT_EQ(status.projects, projects) << other_connected;
    }
}

TEST_F(IndexDriver, StatusAndStatisticsCommands) {
    ASSERT_TRUE(refresh());
    auto status = call("index_status");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.text, json::write_json(snapshot_index_status(workspace()).value()));
    // An argument the command does not know must not make it fail.
    auto statistics = call("index_statistics", R"({"ignored":true})");
    ASSERT_TRUE(statistics.ok()) << statistics.text;
    auto records = json::read_json<std::vector<ProjectIndexStats>>(statistics.text).value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].project_id, "p1");
    EXPECT_EQ(records[0].status, "indexed");
}

TEST_F(IndexDriver, RebuildRunsAForcedPassThroughTheLoop) {
    ASSERT_TRUE(refresh());
    // An incremental pass leaves a cleared project alone, so finding it indexed at the end proves
    // that the rebuild forced the pass.
    ASSERT_TRUE(call("clear_project_index", R"({"projectId":"p1"})").ok());
    auto reply = call("rebuild_index");
    ASSERT_TRUE(reply.ok()) << reply.text;
    // The first event comes from the clear and the second from the loop. The loop may still be
    // finishing when its event arrives, so the running flag is then polled for up to 12,000 times
    // 10 ms, or two minutes.
    ASSERT_TRUE(m_app->wait_for(2));
    EXPECT_EQ(m_app->events(),
              (std::vector<std::string>{"library-changed null", "library-changed null"}));
    // The forced pass brought the cleared project back.
    for (int i = 0; i < 12000 && m_state->reconcile_running->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stats_of("p1").status, "indexed");
    // The loop uses up the request for a full pass; if the flag stayed set, the next ordinary run
    // would be forced as well.
    EXPECT_FALSE(m_state->reconcile_full->load());
}

TEST_F(IndexDriver, ARequestDuringARunGetsOneMorePassAndFailuresAreReported) {
    // These are the flags of m_state itself, so a request made through the state during the run
    // reaches the loop started below.
    runtime::ReconcileFlags flags = runtime::reconcile_flags(*m_state);
    int passes = 0;
    ScopedIndexCheckpointHook hook([&](IndexCheckpoint point, std::string_view) {
        if (point != IndexCheckpoint::PassConnection)
            return Result<void>();
        // Only the first pass asks for another. Asking in each pass would keep the loop going
        // without end.
        if (++passes == 1) {
            // A rebuild asked for while the first run is busy.
            flags.full->store(true);
            runtime::request_reconciliation(*m_state, runtime::AppHandle(m_app));
        }
        return Result<void>();
    });
    // The loop expects its caller to have set this flag, and it clears the flag when it ends.
    // While it is set, a request is noted for one more pass.
    flags.running->store(true);
    runtime::run_reconciliation_loop(m_state->workspace, flags, runtime::AppHandle(m_app));
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(flags.running->load());
    EXPECT_FALSE(flags.requested->load());
    EXPECT_FALSE(flags.full->load());
    EXPECT_EQ(m_app->events(),
              (std::vector<std::string>{"library-changed null", "library-changed null"}));

    IndexSettings settings = plain_settings();
    settings.file_patterns = {"a:b"};
    set_index_settings(settings);
    // The first run gave the flag back, so it has to be set again before the loop is called
    // directly.
    flags.running->store(true);
    runtime::run_reconciliation_loop(m_state->workspace, flags, runtime::AppHandle(m_app));
    auto events = m_app->events();
    // The events of both runs add up: two from the first run, then two from this one, which is why
    // the checks start at index 2.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2],
              "maintenance-error \"Invalid exclusion pattern a:b. Use project-relative / paths "
              "or globs.\"");
    // The library event follows a failed pass too.
    EXPECT_EQ(events[3], "library-changed null");
}

// What a library underneath may throw out of a pass; the program itself throws nothing.
Result<void> throw_at_pass_connection(IndexCheckpoint point, std::string_view) {
    // Throws at this one checkpoint and lets the others succeed. The text given here turns up
    // again at the end of THROWN_PASS.
    if (point == IndexCheckpoint::PassConnection)
        throw std::runtime_error("disk vanished");
    return {};
}

// The exception's text is wrapped as a failure of a background task and reported like any other
// failed pass.
constexpr const char* THROWN_PASS =
    "maintenance-error \"The background task could not complete: the task panicked: disk "
    "vanished\"";

TEST_F(IndexDriver, ARefreshThatThrowsInTheLaneIsAFailedPassAndLaterRequestsStartANewLoop) {
    ScopedIndexCheckpointHook hook(throw_at_pass_connection);
    // Unlike the tests that call the loop directly, this starts it in a lane, so the results have
    // to be waited for.
    runtime::request_reconciliation(*m_state, runtime::AppHandle(m_app));
    ASSERT_TRUE(m_app->wait_for(2));
    // The flag may drop only after the last event has arrived, so it is polled and not read once.
    EXPECT_TRUE(eventually([&] { return !m_state->reconcile_running->load(); }));
    // Taking the events also empties the record, so the next wait for two events counts only those
    // of the second run.
    EXPECT_EQ(m_app->taken(), (std::vector<std::string>{THROWN_PASS, "library-changed null"}));

    // The lane is still there and the flag was given back: the next request runs a new loop,
    // which finds the index lock given up by a holder that failed inside.
    runtime::request_reconciliation(*m_state, runtime::AppHandle(m_app));
    ASSERT_TRUE(m_app->wait_for(2));
    // The throwing hook is still in place, yet its text does not appear: this pass stops at the
    // poisoned lock before it reaches the checkpoint.
    EXPECT_EQ(m_app->taken(), (std::vector<std::string>{
                                  "maintenance-error \"poisoned lock: another task failed inside\"",
                                  "library-changed null"}));
    EXPECT_TRUE(eventually([&] { return !m_state->reconcile_running->load(); }));
}

TEST_F(IndexDriver, ARefreshThatThrowsOnTheWorkersThreadStaysInTheLoop) {
    runtime::ReconcileFlags flags = runtime::reconcile_flags(*m_state);
    // The request is made before the throw, so it is already noted when the pass fails and must
    // survive that failure.
    ScopedIndexCheckpointHook hook([&](IndexCheckpoint point, std::string_view detail) {
        if (point == IndexCheckpoint::PassConnection)  // asked for while the pass runs
            runtime::request_reconciliation(*m_state, runtime::AppHandle(m_app));
        return throw_at_pass_connection(point, detail);
    });
    flags.running->store(true);
    // Runs on the test's own thread. An exception that left the loop would end the test here,
    // before the flags could be checked.
    runtime::run_reconciliation_loop(m_state->workspace, flags, runtime::AppHandle(m_app));
    EXPECT_FALSE(flags.running->load());
    EXPECT_FALSE(flags.requested->load());
    // Two rounds, each with an error and a library event. The first throws after asking for
    // another; the second fails at the lock, never reaches the hook, and so asks for nothing more
    // and lets the loop end.
    EXPECT_EQ(
        m_app->events(),
        (std::vector<std::string>{THROWN_PASS, "library-changed null",
                                  "maintenance-error \"poisoned lock: another task failed inside\"",
                                  "library-changed null"}));
}

TEST_F(IndexDriver, PassesPrepareTheSearchTablesInTheSearchLane) {
    runtime::ReconcileFlags flags = runtime::reconcile_flags(*m_state);
    // One whole round: set the flags, run the loop here, then read the counters. The lane is
    // drained in between because the tables are prepared there after the loop has returned, and an
    // earlier look could miss that work.
    auto pass = [&](bool full) {
        flags.full->store(full);
        flags.running->store(true);
        runtime::run_reconciliation_loop(m_state->workspace, flags, runtime::AppHandle(m_app));
        drain_lane(runtime::BlockingLane::Search);
        auto upkeep = search_tables_upkeep(workspace());
        EXPECT_TRUE(upkeep) << upkeep.error();
        return upkeep.value_or(SearchTablesUpkeep{});
    };
    // The tables do not exist before the first pass, so it takes one full read to fill them.
    EXPECT_EQ(pass(false).full_reads, 1u);
    // A pass that changed nothing leaves the tables alone; one that changed a file brings them up
    // (in this small project one file is more than the share of rows a change may bring up, so
    // they are read again).
    SearchTablesUpkeep unchanged = pass(false);
    EXPECT_EQ(unchanged.full_reads, 1u);
    EXPECT_EQ(unchanged.updates, 0u);
    write(m_project, "zebra.md", "zebra");
    SearchTablesUpkeep later = pass(false);
    // The sum is checked, not the kind of work: one step more than before, whether as a full read
    // or as an update.
    EXPECT_EQ(later.full_reads + later.updates, 2u);
    // A full pass prepares the tables again although no file has changed since the last one, which
    // brings the total to three.
    SearchTablesUpkeep rebuilt = pass(true);
    EXPECT_EQ(rebuilt.full_reads + rebuilt.updates, 3u);
    // The search finds them ready.
    auto hits = search_index(workspace(), "zebra", std::nullopt, SearchMode::Content,
                             SearchDepth::Unlimited, 150);
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_EQ(hits->size(), 1u);
    // Counters equal to those after the last pass show that the search did no preparing of its
    // own.
    SearchTablesUpkeep searched = search_tables_upkeep(workspace()).value();
    EXPECT_EQ(searched.full_reads, rebuilt.full_reads);
    EXPECT_EQ(searched.updates, rebuilt.updates);
}

TEST_F(IndexDriver, APreparationThatRunsAfterItsWorkspaceWentUsesOnlyWhatItHolds) {
    ASSERT_TRUE(refresh());
    // The lane is held until the workspace is gone, so the step runs after it.
    std::promise<void> release;
    // A shared future can be copied into the posted handler, which a plain future does not allow.
    std::shared_future<void> released = release.get_future().share();
    asio::post(runtime::Runtime::shared().lane_executor(runtime::BlockingLane::Search),
               [released] { released.wait(); });
    // A weak pointer watches the shelf without keeping it alive; a shared one would make the final
    // check fail by itself.
    std::weak_ptr<SearchShelf> shelf = workspace().search;
    // Queued behind the waiting handler, so the step cannot start before the release.
    runtime::prepare_search_tables_later(workspace());
    // The state only borrows the workspace, so its pointer is dropped before reopen replaces what
    // it points to.
    m_state->workspace.reset();
    reopen();
    // An empty owner with a bare address gives a pointer that owns nothing, so letting it go never
    // deletes the fixture's workspace.
    m_state->workspace = std::shared_ptr<WorkspaceState>(std::shared_ptr<void>(), &workspace());
    // Released only after the old workspace has gone. Draining then waits until the step has
    // ended, and only after that can the shelf have expired.
    release.set_value();
    drain_lane(runtime::BlockingLane::Search);
    // The step held the old workspace's shelf alone and let it go when it ended.
    EXPECT_TRUE(shelf.expired());
}

}  // namespace
}  // namespace quillet::testing
