// The index commands through the production table, on a real workspace: many re-index calls
// waiting for the index lock must not hold the blocking pool that every other command needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "support/app_state.h"
#include "support/eventually.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

class CountingShell : public runtime::ShellApp {
public:
    void emit(std::string_view event, std::string) override {
        if (event == runtime::LIBRARY_CHANGED_EVENT)
            library_changed++;
    }
    runtime::WindowHandle window(std::string_view) override { return nullptr; }
    runtime::Dialogs& dialogs() override { std::abort(); }
    std::atomic<int> library_changed{0};
};

class IndexCommands : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        m_state = quillet::testing::app_state_over(workspace());
        fs::path work = fs::canonical(m_disk.path());
        fs::create_directories(work / "Alpha");
        std::ofstream(work / "Alpha" / "notes.md") << "alpha";
        Source source = add_source("s1", work.string());
        add_project("p1", source, "Alpha");
    }

    commands::CommandEnvironment environment() { return {m_state, runtime::AppHandle(m_shell)}; }

    std::shared_ptr<runtime::AppState> m_state;
    std::shared_ptr<CountingShell> m_shell = std::make_shared<CountingShell>();

private:
    testing::TempFolder m_disk;
};

TEST_F(IndexCommands, QueuedReindexCallsLeaveTheBlockingPoolToOtherCommands) {
    constexpr int CALLS = 100;  // far more than the blocking pool's 32 threads
    std::vector<std::future<commands::CommandReply>> reindex;
    {
        // The index lock held here stands for a long pass: every re-index waits for it.
        auto held = workspace().index_lock.lock();
        ASSERT_TRUE(held);
        for (int i = 0; i < CALLS; ++i)
            reindex.push_back(*commands::testing::start_call(commands::command_table(),
                                                             environment(), "reindex_project",
                                                             R"({"projectId":"p1"})"));
        // A lock-free read answers while every re-index is still pending.
        auto status = commands::testing::start_call(commands::command_table(), environment(),
                                                    "index_status", "{}");
        ASSERT_EQ(status->wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_TRUE(status->get().ok());
        for (auto& call : reindex)
            EXPECT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        // At most one blocking thread waits for the lock.
        EXPECT_TRUE(testing::eventually(
            [] { return runtime::Runtime::shared().busy_blocking_threads() <= 1; }));
    }
    for (auto& call : reindex) {
        ASSERT_EQ(call.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        commands::CommandReply reply = call.get();
        EXPECT_TRUE(reply.ok()) << reply.text;
    }
    EXPECT_EQ(m_shell->library_changed.load(), CALLS);
    EXPECT_EQ(commands::testing::call(commands::command_table(), environment(), "reindex_project",
                                      R"({"projectId":"nope"})")
                  .text,
              "Project not found. Refresh your library.");
}

}  // namespace
}  // namespace quillet
