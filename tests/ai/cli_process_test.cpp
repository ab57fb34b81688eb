// The agents' child processes: the cleaned environment and private homes, work folders, the error
// sentences of a run, an abandoned run leaving neither processes nor its work folder, and the
// per-agent lock's queue.
#include "ai/cli_process.h"

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <regex>

#include "support/eventually.h"
#include "support/fake_agent.h"
#include "support/proc_files.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

using testing::eventually;
using testing::FakeAgentBin;
using testing::TempFolder;

// Checks how a child process gets its environment and folder, how its output and exit become a
// result, and how it is torn down. The environment cases start from user_environment, whose values
// are there to be replaced, removed or kept. The run cases use real shell commands, and the
// abandoned run strings the pieces together in the order a conversation needs: lock, work folder,
// environment, process. Coroutines run on a pool while the test thread waits on futures or polls,
// and cancellations are posted to that pool.
ProcessEnvironment user_environment() {
    ProcessEnvironment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("HOME", "/home/u");
    environment.set("OPENAI_API_KEY", "sk-user");
    environment.set("CURSOR_DATA_DIR", "/somewhere");
    environment.set("NODE_OPTIONS", "--inspect");
    environment.set("XDG_CONFIG_HOME", "/home/u/.config");
    environment.set("NO_COLOR", "0");
    environment.set("FORCE_COLOR", "1");
    return environment;
}

// The program path is only a placeholder, as the tests that use this target never start it.
CliTarget target_of(Provider provider, std::string home) {
    return CliTarget{CliLocation{"/opt/agent", std::nullopt}, std::move(home), std::nullopt,
                     provider};
}

TEST(ConfigureCliEnvironment, HomesColourAndRemovedVariables) {
    // An expected value of nullopt means that the variable must be absent. Hidden Codex turns the
    // user's NO_COLOR from 0 into 1 and drops FORCE_COLOR, while a Console run leaves both as they
    // were. Cursor gets a home of its own below the target's home and loses XDG_CONFIG_HOME; Codex
    // keeps the user's HOME.
    struct Case {
        Provider provider;
        CliWindow window;
        std::map<std::string, std::optional<std::string>> expected;
    } cases[] = {
        {Provider::Codex,
         CliWindow::Hidden,
         {{"CODEX_HOME", "/ai/codex"},
          {"HOME", "/home/u"},
          {"NO_COLOR", "1"},
          {"FORCE_COLOR", std::nullopt},
          {"XDG_CONFIG_HOME", "/home/u/.config"}}},
        {Provider::Cursor,
         CliWindow::Hidden,
         {{"CURSOR_CONFIG_DIR", "/ai/codex"},
          {"HOME", "/ai/codex/user"},
          {"USERPROFILE", "/ai/codex/user"},
          {"APPDATA", "/ai/codex/user"},
          {"CLAUDE_CONFIG_DIR", "/ai/codex/user/.claude"},
          {"XDG_CONFIG_HOME", std::nullopt},
          {"CODEX_HOME", std::nullopt}}},
        {Provider::Claude,
         CliWindow::Console,
         {{"HOME", "/home/u"},
          {"NO_COLOR", "0"},
          {"FORCE_COLOR", "1"},
          {"CODEX_HOME", std::nullopt},
          {"CURSOR_CONFIG_DIR", std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.provider));
        // The same home is passed for each provider, which is why the Cursor case expects paths
        // under /ai/codex.
        ProcessCommand command = configure_cli_environment(target_of(c.provider, "/ai/codex"),
                                                           "/work", c.window, user_environment());
        EXPECT_EQ(command.program, "/opt/agent");
        EXPECT_TRUE(command.arguments.empty());
        EXPECT_EQ(command.working_folder, "/work");
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(command.environment.get(name), value) << name;
        // Also for console runs, no key, endpoint or Node setting of the user reaches an agent.
        for (std::string_view removed : CLI_REMOVED_VARIABLES)
            EXPECT_EQ(command.environment.get(removed), std::nullopt) << removed;
        // PATH has to survive the clean-up, or the agent could not find other programs by name.
        EXPECT_EQ(command.environment.get("PATH"), "/usr/bin:/bin");
    }
    CliTarget node = target_of(Provider::Cursor, "/ai/cursor");
    // With a second path in the location, the first becomes the program and the second its first
    // argument, ahead of whatever the caller appends.
    node.location = CliLocation{"/v/node", "/v/index.js"};
    ProcessCommand command =
        configure_cli_environment(node, "/w", CliWindow::Hidden, user_environment());
    EXPECT_EQ(command.program, "/v/node");
    EXPECT_EQ(command.arguments, std::vector<std::string>{"/v/index.js"});
}

TEST(CreateCliWorkDir, PrivateFolderRemovedWhenDropped) {
    TempFolder temp;
    CliTarget target = target_of(Provider::Cursor, (temp.path() / "cursor").string());
    // Declared outside the block so that the path can still be checked after the folder's owner is
    // gone.
    std::string path;
    {
        auto first = create_cli_work_dir(target);
        // Two folders of the same target exist at once, so their names must differ.
        auto second = create_cli_work_dir(target);
        ASSERT_TRUE(first.has_value()) << first.error();
        ASSERT_TRUE(second.has_value()) << second.error();
        path = first->path();
        EXPECT_NE(path, second->path());
        // Expects .tmp followed by exactly six letters or digits, directly inside the target's
        // work folder.
        EXPECT_TRUE(std::regex_match(path, std::regex(".*/cursor/" + std::string(CLI_WORK_FOLDER) +
                                                      "/\\.tmp[A-Za-z0-9]{6}")));
        // A file inside means that the removal has to be recursive; deleting an empty folder would
        // not be enough.
        std::ofstream(path + "/inside") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // The shared parent stays and only the private folders go. is_empty would throw if the parent
    // had been removed too.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "cursor" / "work"));

    // A regular file in place of the home makes it impossible to create folders below it, whatever
    // rights the test runs with.
    std::ofstream(temp.path() / "file-home") << "x";
    auto blocked =
        create_cli_work_dir(target_of(Provider::Codex, (temp.path() / "file-home").string()));
    ASSERT_FALSE(blocked.has_value());
    // The rest of the sentence comes from the system, so only the fixed beginning is compared.
    EXPECT_TRUE(blocked.error().starts_with("Could not run the provider CLI: ")) << blocked.error();
}

template <typename T>
T run_on_pool(asio::awaitable<T> task) {
    // The pool lives for this one call. get returns only when the task has finished, so the pool
    // is not destroyed under a running task, but a task must not leave work behind that still
    // needs it.
    asio::thread_pool pool(1);
    return asio::co_spawn(pool, std::move(task), asio::use_future).get();
}

// The environment holds nothing but PATH, so the commands do not depend on the settings of whoever
// runs the tests.
ProcessCommand shell(std::string script) {
    ProcessEnvironment environment;
    environment.set("PATH", "/usr/bin:/bin");
    return ProcessCommand{"/bin/sh", {"-c", std::move(script)}, "/", environment};
}

TEST(RunCliProcess, OutcomesAndSentences) {
    // The limit for standard output is inclusive: 2,097,152 bytes pass and one more is an error.
    // Standard error is cut instead, so 100,000 bytes come back as 16,384. A non-zero exit is a
    // result with success false, not an error. For the 2,097,152 bytes of input wc prints seven
    // digits and a line break, 8 bytes, which shows that all of it arrived and the input was then
    // closed.
    struct Case {
        ProcessCommand command;
        std::optional<std::string> input;
        std::optional<std::string> error;
        size_t stdout_size;
        size_t stderr_size;
        bool success;
    } cases[] = {
        {shell("head -c 2097152 /dev/zero"), std::nullopt, std::nullopt, 2'097'152, 0, true},
        {shell("head -c 2097153 /dev/zero"), std::nullopt,
         "Could not run the provider CLI: Provider output exceeded the 2 MiB response limit.", 0, 0,
         false},
        {shell("head -c 100000 /dev/zero >&2; exit 1"), std::nullopt, std::nullopt, 0, 16'384,
         false},
        {shell("wc -c"), std::string(2'097'152, 'p'), std::nullopt, 8, 0, true},
        {ProcessCommand{"/nonexistent/agent", {}, "/", {}}, std::nullopt,
         "Could not run the provider CLI: No such file or directory (os error 2)", 0, 0, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.command.program + " " +
                     (c.command.arguments.empty() ? "" : c.command.arguments.back()));
        Result<CliRunOutput> run = run_on_pool(run_cli_process(c.command, c.input));
        if (c.error) {
            ASSERT_FALSE(run.has_value());
            EXPECT_EQ(run.error(), *c.error);
            // The sizes and the success flag of an error case are fillers and are not compared.
            continue;
        }
        ASSERT_TRUE(run.has_value()) << run.error();
        EXPECT_EQ(run->stdout_bytes.size(), c.stdout_size);
        EXPECT_EQ(run->stderr_bytes.size(), c.stderr_size);
        EXPECT_EQ(run->success, c.success);
    }
    Result<CliCapture> captured = run_on_pool(capture_cli_output(shell("echo out; echo err >&2")));
    ASSERT_TRUE(captured.has_value());
    // The text written to standard error must not be mixed into the captured output.
    EXPECT_EQ(captured->stdout_bytes, "out\n");
    EXPECT_TRUE(captured->success);
}

TEST(RunCliProcess, AbandonedRunLeavesNoProcessAndNoWorkFolder) {
    FakeAgentBin agents;
    std::string program = agents.link("cursor-agent");
    agents.scenario({{"cursor-agent", {{"print", {{"hang", true}, {"grandchild", true}}}}}});
    CliTarget target{CliLocation{program, std::nullopt}, (agents.root() / "home").string(),
                     std::nullopt, Provider::Cursor};

    // The order of the locals matters: they are destroyed in reverse, so the work folder is
    // removed before the lock is given up, also when the run is cancelled. The lambda captures by
    // reference and must itself outlive the coroutine, which holds because the test waits for the
    // outcome.
    auto conversation = [&]() -> asio::awaitable<Result<CliRunOutput>> {
        Result<AsyncLockGuard> guard = co_await lock_provider_cli(target);
        if (!guard)
            co_return fail(guard.error());
        Result<CliWorkDir> work = create_cli_work_dir(target);
        if (!work)
            co_return fail(work.error());
        ProcessCommand command = configure_cli_environment(target, work->path(), CliWindow::Hidden);
        // Makes the fake agent play the print part of the scenario, which hangs.
        command.arguments.push_back("--print");
        // Awaiting here, instead of handing the awaitable on, keeps the guard and the folder alive
        // until the process has ended.
        co_return co_await run_cli_process(std::move(command), std::string("prompt"));
    };
    asio::thread_pool pool(1);
    asio::cancellation_signal abort;
    auto outcome = asio::co_spawn(pool, conversation(),
                                  asio::bind_cancellation_slot(abort.slot(), asio::use_future));
    // The abort must wait until the grandchild exists, or there would be only the agent to end.
    ASSERT_TRUE(eventually([&] { return !agents.events("grandchild").empty(); }));
    long grandchild = agents.events("grandchild")[0]["pid"];
    long agent = agents.events("start")[0]["pid"];
    // Shows that the process is alive beforehand; otherwise the later check could pass for one
    // that had ended by itself.
    EXPECT_FALSE(testing::process_gone(grandchild));
    // A cancellation signal must not be emitted while the coroutine uses its slot on another
    // thread. Posting it to the one-threaded pool rules that out.
    asio::post(pool, [&] { abort.emit(asio::cancellation_type::terminal); });
    Result<CliRunOutput> result = outcome.get();
    // The abandoned run ends with an error value; an exception would have been rethrown by get
    // above.
    ASSERT_FALSE(result.has_value());
    // The run resumes only after the group is gone, so the checks need no waiting for the agent.
    EXPECT_TRUE(testing::process_gone(agent));
    EXPECT_TRUE(eventually([&] { return testing::process_gone(grandchild); }));
    EXPECT_TRUE(std::filesystem::is_empty(agents.root() / "home" / "work"));
    EXPECT_FALSE(provider_cli_lock(Provider::Cursor)->held());
    // The agent logged no end, so it was stopped and did not finish on its own.
    EXPECT_TRUE(agents.events("end").empty());
}

TEST(AsyncLock, WaitersInOrderAndACancelledWaiterLeavesTheQueue) {
    asio::thread_pool pool(1);
    auto lock = std::make_shared<AsyncLock>();
    // Waiting for the result here ensures that the lock is taken before the others ask for it.
    Result<AsyncLockGuard> first = asio::co_spawn(pool, lock->acquire(), asio::use_future).get();
    ASSERT_TRUE(first.has_value());
    auto second = asio::co_spawn(pool, lock->acquire(), asio::use_future);
    // The third request is made only once the second is queued, which fixes their order.
    ASSERT_TRUE(eventually([&] { return lock->waiting() == 1; }));
    asio::cancellation_signal cancel_third;
    auto third = asio::co_spawn(
        pool, lock->acquire(), asio::bind_cancellation_slot(cancel_third.slot(), asio::use_future));
    ASSERT_TRUE(eventually([&] { return lock->waiting() == 2; }));

    asio::post(pool, [&] { cancel_third.emit(asio::cancellation_type::terminal); });
    Result<AsyncLockGuard> cancelled = third.get();
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error(), "The background task could not complete: the task was aborted");
    // The cancelled waiter is gone and the second one has kept its place.
    EXPECT_EQ(lock->waiting(), 1u);

    // The release passes the lock to the second waiter, whose guard then holds it until its own
    // release.
    first->release();
    Result<AsyncLockGuard> handed = second.get();
    ASSERT_TRUE(handed.has_value());
    EXPECT_TRUE(handed->holds());
    EXPECT_TRUE(lock->held());
    handed->release();
    EXPECT_FALSE(lock->held());

    // An agent without a lock gets an empty guard at once.
    Result<AsyncLockGuard> claude =
        asio::co_spawn(pool, lock_provider_cli(target_of(Provider::Claude, "/h")), asio::use_future)
            .get();
    ASSERT_TRUE(claude.has_value());
    EXPECT_FALSE(claude->holds());
}

}  // namespace
}  // namespace quillet
