// Agent sign-in through the command table, with the scripted fake agents on PATH: the Codex
// browser sign-in against the fake app server, and the console sign-ins through a console fake
// that records the command and answers as scripted.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "integrations/tool_detection.h"
#include "support/fake_agent.h"
#include "support/recording_shell.h"
#include "support/temp_folder.h"

namespace quillet::commands {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Sign-in, catalogue and connection test commands run here against fakes for all they would touch
// outside the program. AgentShell gives the commands a link opener and a console launcher that
// only record, and PATH holds nothing but the fake agents' folder. An agent therefore counts as
// installed while its link exists there, and removing the link uninstalls it. A scenario fixes
// what the fake agents answer and must be set before the command runs; the recorded links, console
// commands and start events are read after it. PATH belongs to the whole process, so the fixture
// saves and restores it.
class RecordingOpener : public DefaultOpener {
public:
    Result<void> open(const std::string& target) override {
        std::lock_guard lock(m_mutex);
        opened.push_back(target);
        return {};
    }
    std::vector<std::string> opened;  // read after the command answered

private:
    std::mutex m_mutex;
};

// Keeps the two ways of using a console apart: open starts a command without waiting, run waits
// for its end. The separate lists let a test see which way was taken.
class ScriptedConsoles : public ConsoleLauncher {
public:
    Result<void> open(const ProcessCommand& command) override {
        std::lock_guard lock(m_mutex);
        opened.push_back(command);
        return {};
    }
    // Returns the scripted answer at once. The deadline and the cancel object are ignored, so a
    // timeout is played by scripting it as the answer.
    std::expected<int, ConsoleFailure> run(const ProcessCommand& command,
                                           std::optional<std::chrono::steady_clock::time_point>,
                                           std::shared_ptr<ProcessCancel>) override {
        std::lock_guard lock(m_mutex);
        ran.push_back(command);
        return answer;
    }
    // An exit code, or the reason there is none. It stays in force for later runs until a test
    // changes it.
    std::expected<int, ConsoleFailure> answer = 0;
    std::vector<ProcessCommand> opened;
    std::vector<ProcessCommand> ran;

private:
    std::mutex m_mutex;
};

// Replaces only the opener and the consoles of the recording shell. Both are members, so the
// references handed out last as long as the shell.
class AgentShell : public quillet::testing::RecordingShell {
public:
    DefaultOpener& opener() override { return links; }
    ConsoleLauncher& consoles() override { return console; }
    RecordingOpener links;
    ScriptedConsoles console;
};

class OpenAiProvider : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = ::getenv("PATH");
        // Copied into a string before setenv, which may make the pointer from getenv invalid. The
        // null check is needed because a string cannot be built from a null pointer.
        m_saved_path = path != nullptr ? path : "";
        ::setenv("PATH", m_agents.bin().c_str(), 1);
        // All three agents start out installed, and a test removes the ones it wants missing.
        for (const char* name : {"codex", "cursor-agent", "claude"})
            m_agents.link(name);
        // The state has no workspace: these commands need only the AI folder.
        m_environment.state = std::make_shared<runtime::AppState>(
            nullptr, std::make_shared<AiStore>(ai_folder().string()), "");
        // The fixture keeps its own pointer to the shell, so tests can script it and read its
        // records after the command.
        m_shell = std::make_shared<AgentShell>();
        m_environment.app = runtime::AppHandle(m_shell);
    }
    void TearDown() override { ::setenv("PATH", m_saved_path.c_str(), 1); }

    fs::path ai_folder() const { return m_folder.path() / "ai"; }

    // The sentence of a failure, or the JSON of a success.
    std::string open(const std::string& provider, bool sign_in) {
        Json arguments = {{"provider", provider}, {"signIn", sign_in}};
        CommandReply reply =
            testing::call(command_table(), m_environment, "open_ai_provider", arguments.dump());
        return reply.text;
    }

    quillet::testing::TempFolder m_folder;
    quillet::testing::FakeAgentBin m_agents;
    CommandEnvironment m_environment;
    std::shared_ptr<AgentShell> m_shell;
    std::string m_saved_path;
};

TEST_F(OpenAiProvider, RefusesWhatIsNoSignIn) {
    EXPECT_EQ(open("openai", true), "Install the OpenAI CLI, then refresh AI connections.");
    // Opening without signing in is refused for Codex and Cursor; a later test shows it working
    // for Claude.
    EXPECT_EQ(open("codex", false), "This action is unavailable for the selected provider.");
    EXPECT_EQ(open("cursor", false), "This action is unavailable for the selected provider.");
    // The same request that would start a sign-in now asks for the installation, because the
    // program is no longer on PATH.
    fs::remove(m_agents.bin() / "codex");
    EXPECT_EQ(open("codex", true), "Install the ChatGPT Codex CLI, then refresh AI connections.");
    EXPECT_TRUE(m_shell->links.opened.empty());
}

// Scripts a sign-in whose start is answered with the id L-1 and a link, followed by two completion
// notices. The first belongs to another sign-in, L-2, and always reports success. With success
// false, a command that did not compare the ids would take that notice and wrongly report a
// sign-in.
Json login_script(bool success) {
    // The upper-case scheme and the space are there to be normalised: the opener must receive
    // https and %20.
    Json started = {{"loginId", "L-1"}, {"authUrl", "HTTPS://auth.openai.com/oauth?x=a b"}};
    Json other = {{"method", "account/login/completed"},
                  {"params", {{"loginId", "L-2"}, {"success", true}}}};
    Json own = {{"method", "account/login/completed"},
                {"params", {{"loginId", "L-1"}, {"success", success}}}};
    return {{"codex",
             {{"appServer",
               {{"methods",
                 {{"account/login/start", {{{"result", started}, {"after", {other, own}}}}}}}}}}}};
}

TEST_F(OpenAiProvider, CodexSignsInThroughTheBrowserAndLeavesNoWorkFolder) {
    m_agents.scenario(login_script(true));
    EXPECT_EQ(open("codex", true), "null");
    // The link is opened in its normal form, as the desktop opener receives it.
    EXPECT_EQ(m_shell->links.opened,
              (std::vector<std::string>{"https://auth.openai.com/oauth?x=a%20b"}));
    // is_empty fails on a missing path, so the work folder must remain while its contents are
    // cleaned up.
    EXPECT_TRUE(fs::is_empty(ai_folder() / "codex" / "work"));

    // The failed sign-in has to clean up as well as the successful one.
    m_agents.scenario(login_script(false));
    EXPECT_EQ(open("codex", true), "ChatGPT sign-in did not complete. Try signing in again.");
    EXPECT_TRUE(fs::is_empty(ai_folder() / "codex" / "work"));
}

TEST_F(OpenAiProvider, ConsoleSignInsReportTheirEnd) {
    struct Case {
        std::string provider;
        std::expected<int, ConsoleFailure> answer;
        std::string expected;
    };
    // The order counts, since the checks after the loop pick entries 0 and 2. Exit code 0 is
    // success and any other code tested is an unfinished sign-in. Of the two failures without an
    // exit code, only the one at the start adds its own text to the sentence.
    const std::vector<Case> cases = {
        {"cursor", 0, "null"},
        {"cursor", 1, "Cursor sign-in did not complete. Try signing in again."},
        {"claude", 0, "null"},
        {"claude", std::unexpected(ConsoleFailure{ConsoleFailureKind::TimedOut, ""}),
         "Claude Code sign-in timed out."},
        {"cursor", std::unexpected(ConsoleFailure{ConsoleFailureKind::Start, "No terminal"}),
         "Could not run the provider CLI: No terminal"},
    };
    for (const Case& c : cases) {
        m_shell->console.answer = c.answer;
        EXPECT_EQ(open(c.provider, true), c.expected) << c.provider;
    }
    // Every case ran exactly one console command, the failing ones included.
    ASSERT_EQ(m_shell->console.ran.size(), cases.size());
    const ProcessCommand& cursor = m_shell->console.ran[0];
    // The command names the program by its full path, as found on PATH.
    EXPECT_EQ(cursor.program, (m_agents.bin() / "cursor-agent").string());
    EXPECT_EQ(cursor.arguments, (std::vector<std::string>{"login"}));
    EXPECT_EQ(cursor.working_folder, (ai_folder() / "cursor" / "launcher").string());
    const ProcessCommand& claude = m_shell->console.ran[2];
    EXPECT_EQ(claude.arguments, (std::vector<std::string>{"auth", "login", "--claudeai"}));
    EXPECT_EQ(claude.working_folder, (ai_folder() / "claude-launcher" / "launcher").string());
    // The working folder is created by the command, since a process cannot be started in a folder
    // that does not exist.
    EXPECT_TRUE(fs::is_directory(claude.working_folder));
}

TEST_F(OpenAiProvider, OpensClaudeCodeWithoutWaiting) {
    EXPECT_EQ(open("claude", false), "null");
    // Recorded by open and not by run, so the command answers without waiting for the program to
    // end.
    ASSERT_EQ(m_shell->console.opened.size(), 1u);
    EXPECT_TRUE(m_shell->console.opened[0].arguments.empty());
    EXPECT_TRUE(m_shell->console.ran.empty());
}

TEST_F(OpenAiProvider, CursorsRowFindsTheDesktopInTheInstallFolderAsTheToolsListDoes) {
    // Without the command line program, the desktop editor is the only trace of Cursor that can
    // still be found.
    fs::remove(m_agents.bin() / "cursor-agent");
    const fs::path installed = m_folder.path() / "usr" / "share" / "cursor" / "cursor";
    // Points the search of the install folders to a path inside the temporary folder, so a Cursor
    // installed on the machine does not decide the result.
    ScopedCursorInstallLocations locations({installed.string()});
    auto catalog = [&] {
        return testing::call(command_table(), m_environment, "ai_provider_catalog",
                             R"({"provider":"cursor"})")
            .text;
    };
    auto desktop_detected = [&] {
        std::string tools =
            testing::call(command_table(), m_environment, "detect_supported_tools", "{}").text;
        // Looks only at the start of Cursor's entry, so what is reported for other tools does not
        // matter.
        return tools.find(R"("cursor":{"desktop":true)") != std::string::npos;
    };
    // The install path is set but nothing exists there yet, so both commands must report Cursor as
    // absent.
    EXPECT_EQ(catalog(), R"({"connection":"missing","models":[],"detail":null})");
    EXPECT_FALSE(desktop_detected());

    // Only the install folder holds the program; PATH has no Cursor launcher.
    fs::create_directories(installed.parent_path());
    // The stream is a temporary and closes with this statement, so the file is complete before the
    // commands look. It gets no execute permission: being there is enough.
    std::ofstream(installed) << "#!/bin/sh\n";
    EXPECT_EQ(catalog(),
              R"({"connection":"setup","models":[],"detail":"Cursor Editor was detected. )"
              R"(Install the Cursor CLI to use your subscription here."})");
    EXPECT_TRUE(desktop_detected());
}

}  // namespace
}  // namespace quillet::commands

namespace quillet::commands {
namespace {

TEST_F(OpenAiProvider, CatalogOfEachAgentRowByRow) {
    const Json signed_in = {{"stdout", R"({"isAuthenticated":true,"hasRefreshToken":true})"}};
    // Still has a refresh token, yet the catalogue must answer signIn: isAuthenticated decides.
    const Json signed_out = {{"stdout", R"({"isAuthenticated":false,"hasRefreshToken":true})"}};
    // Only the two middle lines are models; the heading, the blank line and the tip must be
    // dropped. A line is split at the hyphen between spaces, so gpt-5 keeps its own hyphen.
    const Json list = {{"stdout", "Available models\n\nauto - Auto\ngpt-5 - GPT-5\nTip: x\n"}};
    struct Case {
        std::string provider;
        Json scenario;
        std::string expected;
    };
    // A failed model listing does not undo the sign-in: with exit code 3 the connection stays
    // ready, the list is empty and the detail explains why.
    const std::vector<Case> cases = {
        {"cursor",
         {{"cursor-agent", {{"status", signed_in}, {"listModels", list}}}},
         R"({"connection":"ready","models":[{"id":"auto","label":"Auto"},)"
         R"({"id":"gpt-5","label":"GPT-5"}],"detail":null})"},
        {"cursor",
         {{"cursor-agent", {{"status", signed_out}}}},
         R"({"connection":"signIn","models":[],"detail":null})"},
        {"cursor",
         {{"cursor-agent", {{"status", signed_in}, {"listModels", {{"stdout", ""}, {"exit", 3}}}}}},
         R"({"connection":"ready","models":[],"detail":"Could not list Cursor models. Check the )"
         R"(CLI version and your account."})"},
        {"claude",
         {{"claude", {{"authStatus", {{"stdout", R"({"loggedIn":false})"}}}}}},
         R"({"connection":"signIn","models":[],"detail":null})"},
    };
    for (const Case& c : cases) {
        m_agents.scenario(c.scenario);
        CommandReply reply = testing::call(command_table(), m_environment, "ai_provider_catalog",
                                           Json{{"provider", c.provider}}.dump());
        EXPECT_EQ(reply.text, c.expected) << c.scenario.dump();
    }
    // Removed only now, because the rows above need the fake cursor-agent.
    fs::remove(m_agents.bin() / "codex");
    fs::remove(m_agents.bin() / "cursor-agent");
    for (const char* provider : {"codex", "cursor"}) {
        CommandReply reply = testing::call(command_table(), m_environment, "ai_provider_catalog",
                                           Json{{"provider", provider}}.dump());
        EXPECT_EQ(reply.text, R"({"connection":"missing","models":[],"detail":null})") << provider;
    }
}

}  // namespace
}  // namespace quillet::commands

namespace quillet::commands {
namespace {

TEST_F(OpenAiProvider, ConnectionTestUsesAutoAndIgnoresTheReplyText) {
    auto test = [this](const std::string& provider) {
        return testing::call(command_table(), m_environment, "test_ai_provider",
                             Json{{"provider", provider}}.dump())
            .text;
    };
    const Json signed_in = {{"stdout", R"({"isAuthenticated":true,"hasRefreshToken":true})"}};
    m_agents.scenario(
        {{"cursor-agent",
          {{"status", signed_in}, {"print", {{"stdout", R"({"result":"Hello!"})"}}}}}});
    // The agent said "Hello!", but the reply is a fixed sentence, in quotes because a success is
    // JSON. The agent's words do not reach the user.
    EXPECT_EQ(test("cursor"),
              "\"Cursor replied successfully using Auto. No project content was sent.\"");
    bool used_auto = false;
    // The status check is recorded as a start too, so all starts are searched for the one that
    // names the model.
    for (const Json& start : m_agents.events("start")) {
        const Json& argv = start["argv"];
        for (const Json& argument : argv)
            used_auto = used_auto || argument == "--model=auto";
    }
    EXPECT_TRUE(used_auto);
    // Codex is installed here, so the refusal comes from the provider and not from a missing
    // program.
    EXPECT_EQ(test("codex"), "Connection testing is available for Cursor.");
    fs::remove(m_agents.bin() / "cursor-agent");
    EXPECT_EQ(test("cursor"), "Install the Cursor CLI, then refresh AI connections.");
}

}  // namespace
}  // namespace quillet::commands
