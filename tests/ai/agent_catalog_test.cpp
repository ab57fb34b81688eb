// The agent path of the catalog for Codex and Claude Code, with the scripted fake agents and the
// program's own blocking pool: readiness from each agent's answers, and one time limit that
// leaves no process, no work folder and no held lock behind.
#include "ai/agent_catalog.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "ai/cli_process.h"
#include "ai/time_limit.h"
#include "base/fs.h"
#include "base/json_codec.h"
#include "runtime/task_context.h"
#include "support/eventually.h"
#include "support/fake_agent.h"
#include "support/limit_hold.h"
#include "support/scripted_codex_channel.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::run;

class AgentCatalog : public ::testing::Test {
protected:
    CliTarget target(Provider provider, const std::string& name) {
        return {{m_agents.link(name), std::nullopt},
                (m_agents.root() / "home" / name).string(),
                std::nullopt,
                provider};
    }
    std::string catalog(Provider provider, const std::string& name) {
        return json::write_json(
            run(provider == Provider::Codex
                    ? codex_agent_catalog(target(provider, name), &runtime::run_blocking_step)
                    : claude_agent_catalog(target(provider, name), &runtime::run_blocking_step)));
    }
    testing::FakeAgentBin m_agents;
};

TEST_F(AgentCatalog, ClaudeCodeReadinessFromItsStatus) {
    const std::string update =
        R"({"connection":"unavailable","models":[],"detail":"Could not read Claude Code status. )"
        R"(Update the Claude Code CLI."})";
    struct Case {
        Json step;
        std::string expected;
    };
    const Case cases[] = {
        {{{"stdout", R"({"loggedIn":true,"authMethod":"claude.ai"})"}, {"exit", 1}},
         R"({"connection":"ready","models":[],"detail":null})"},
        {{{"stdout", R"({"loggedIn":true,"authMethod":"console"})"}},
         R"({"connection":"signIn","models":[],"detail":null})"},
        {{{"stdout", R"({"loggedIn":"true","authMethod":"claude.ai"})"}},
         R"({"connection":"signIn","models":[],"detail":null})"},
        {{{"stdout", "Logged in as someone"}}, update},
        {{{"stdout", ""}}, update},
    };
    for (const Case& c : cases) {
        m_agents.scenario({{"claude", {{"authStatus", c.step}}}});
        EXPECT_EQ(catalog(Provider::Claude, "claude"), c.expected) << c.step.dump();
    }
}

TEST_F(AgentCatalog, CodexListsModelsInAWorkFolderItRemoves) {
    Json page = {{"data", {{{"model", "gpt-a"}, {"displayName", "A"}}, {{"id", "gpt-b"}}}}};
    m_agents.scenario({{"codex",
                        {{"appServer",
                          {{"methods",
                            {{"account/read", {{{"result", {{"account", {{"type", "chatgpt"}}}}}}}},
                             {"model/list", {{{"result", page}}}}}}}}}}});
    EXPECT_EQ(catalog(Provider::Codex, "codex"),
              R"({"connection":"ready","models":[{"id":"gpt-a","label":"A"},)"
              R"({"id":"gpt-b","label":"gpt-b"}],"detail":null})");
    std::vector<Json> events = m_agents.events();
    ASSERT_FALSE(events.empty());
    const std::string home = (m_agents.root() / "home" / "codex").string();
    EXPECT_EQ(events[0]["env"]["CODEX_HOME"], home);
    EXPECT_TRUE(events[0]["cwd"].get<std::string>().starts_with(
        join_path(join_path(home, CLI_WORK_FOLDER), ".tmp")));
    EXPECT_TRUE(fs::is_empty(home + "/work"));
}

TEST_F(AgentCatalog, TimeLimitEndsEverythingItStarted) {
    // model/list is never answered and the server ignores its closed input.
    m_agents.scenario({{"codex",
                        {{"appServer",
                          {{"onEof", "ignore"},
                           {"methods",
                            {{"account/read", {{{"result", {{"account", {{"type", "chatgpt"}}}}}}}},
                             {"model/list", {Json::object()}}}}}}}}});
    CliTarget codex = target(Provider::Codex, "codex");
    // The limit ends the catalog only once the agent has started (it logs on start), however
    // long a busy machine takes to start it.
    ScopedTimeLimitHold hold(testing::hold_until([&] { return m_agents.logged("start"); }));
    std::optional<ProviderCatalog> catalog = run(within_time_limit(
        std::chrono::seconds(1), codex_agent_catalog(codex, &runtime::run_blocking_step)));
    EXPECT_FALSE(catalog);
    EXPECT_TRUE(fs::is_empty(codex.home + "/work"));
    auto events = m_agents.events();
    ASSERT_FALSE(events.empty()) << "the agent was ended before it started";
    pid_t pid = events[0]["pid"].get<pid_t>();
    EXPECT_TRUE(testing::eventually([pid] { return ::kill(pid, 0) != 0; }));
    // The lock is free again: a second catalog runs to its end.
    m_agents.scenario({{"codex", {{"appServer", {{"methods", Json::object()}}}}}});
    EXPECT_EQ(json::write_json(run(codex_agent_catalog(codex, &runtime::run_blocking_step))),
              R"({"connection":"unavailable","models":[],"detail":"Codex could not complete )"
              R"(account/read. Check your CLI version, sign-in and selected model."})");
}

}  // namespace
}  // namespace quillet
