// Tool launching: the shell rule as a table, program resolution (absolute PATH folders only, never
// a planted program in the current folder), every launch sentence through launch_project_tool with
// recording launchers, and real starts: a detached tool recording its arguments, folder, open
// descriptors and environment (and reaped, never left a zombie), and a terminal launch through a
// stand-in x-terminal-emulator.
#include "integrations/tool_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/url.h"
#include "support/eventually.h"
#include "support/temp_folder.h"
#include "support/workspace_fixture.h"
#include "workspace/kv_store.h"
#include "workspace/settings_store.h"

namespace quillet {
namespace {

// The failure sentence, or "(succeeded)".
template <typename T>
std::string failure(const Result<T>& result) {
    return result ? std::string("(succeeded)") : result.error();
}

using testing::eventually;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

void write_program(const std::filesystem::path& path, const std::string& script) {
    std::filesystem::create_directories(path.parent_path());
    write_bytes(path, "#!/bin/sh\n" + script);
    chmod(path.c_str(), 0755);
}

TEST(ShellRule, ShellsAndScriptHostsWithTheProjectPlaceholder) {
    struct Case {
        std::string executable;
        std::vector<std::string> args;
        bool refused;
    };
    for (const Case& test : std::vector<Case>{
             {"code", {"{{project}}"}, false},
             {"/usr/bin/bash", {"-c", "cd {{project}}"}, true},
             {"cmd.exe", {"/k", "{{project}}"}, true},
             {"C:/Tools/Run.BAT", {"{{project}}"}, true},
             {"tool.cmd", {"{{project}}"}, true},
             {"python3.11", {"script.py", "{{project}}"}, true},
             {"/opt/pypy3", {"{{project}}"}, true},
             {"nohup", {"bash", "-c", "ls {{project}}"}, true},
             {"nohup", {"{{project}}", "bash"}, false},
             {"env", {"EDITOR=vi", "{{project}}"}, true},
             {"ZSH", {"{{project}}"}, true},
             {"bash", {"-l"}, false},
             {"shellcheck", {"{{project}}"}, false},
             {"bashful", {"{{project}}"}, false},
             {"gawk5", {"{{project}}"}, true},
         }) {
        Tool tool{.id = "t", .name = "T", .executable = test.executable, .args = test.args};
        EXPECT_EQ(is_shell_command_with_project(tool), test.refused) << test.executable;
    }
}

TEST(ResolveToolProgram, AbsolutePathFoldersOnlyAndNamesAgainstOurOwnFolder) {
    TempFolder temp;
    write_program(temp.path() / "bin/editor", "exit 0\n");
    write_program(temp.path() / "rel/planted", "exit 0\n");
    write_bytes(temp.path() / "bin/not-executable", "x");
    ProcessEnvironment environment;
    environment.set("PATH", "rel:" + (temp.path() / "bin").string());
    // Quillet's own working folder holds a planted program: a bare name must never find it.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    auto bare = resolve_tool_program("editor", environment);
    auto planted = resolve_tool_program("planted", environment);
    auto relative = resolve_tool_program("rel/planted", environment);
    auto not_executable = resolve_tool_program("not-executable", environment);
    std::filesystem::current_path(previous);

    EXPECT_EQ(bare, (temp.path() / "bin/editor").string());
    EXPECT_EQ(failure(planted), "No such file or directory (os error 2)");
    EXPECT_EQ(relative, (temp.path() / "rel/planted").string());
    EXPECT_EQ(failure(not_executable), "No such file or directory (os error 2)");
}

// Launchers that start nothing and record what they were asked.
struct Recorded {
    std::vector<ProcessCommand> tools;
    std::vector<ProcessCommand> consoles;
    std::vector<std::pair<std::string, std::string>> opened;  // target, working folder
    std::vector<std::string> registered{"claude"};
};

class RecordingStarter : public ToolStarter {
public:
    explicit RecordingStarter(Recorded& recorded) : m_recorded(recorded) {}
    Result<void> start(const ProcessCommand& command) override {
        m_recorded.tools.push_back(command);
        return {};
    }

private:
    Recorded& m_recorded;
};

class RecordingConsoles : public ConsoleLauncher {
public:
    explicit RecordingConsoles(Recorded& recorded) : m_recorded(recorded) {}
    Result<void> open(const ProcessCommand& command) override {
        m_recorded.consoles.push_back(command);
        return {};
    }
    std::expected<int, ConsoleFailure> run(const ProcessCommand&,
                                           std::optional<std::chrono::steady_clock::time_point>,
                                           std::shared_ptr<ProcessCancel>) override {
        return 0;
    }

private:
    Recorded& m_recorded;
};

class RecordingOpener : public DefaultOpener {
public:
    explicit RecordingOpener(Recorded& recorded) : m_recorded(recorded) {}
    Result<void> open(const std::string& target) override { return open_in(target, ""); }
    Result<void> open_in(const std::string& target, const std::string& folder) override {
        m_recorded.opened.emplace_back(target, folder);
        return {};
    }
    bool url_protocol_registered(std::string_view scheme) override {
        return std::ranges::find(m_recorded.registered, scheme) != m_recorded.registered.end();
    }

private:
    Recorded& m_recorded;
};

class LaunchToolTest : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        root = std::filesystem::canonical(files.path()).string();
        Source source = add_source("s1", root + "/Source");
        project = root + "/Source/My P";
        std::filesystem::create_directories(project + "/sub");
        write_bytes(project + "/notes.md", "x");
        add_project("p1", source, "My P");
        write_program(root + "/bin/code", "exit 0\n");
        write_program(root + "/bin/sh", "exit 0\n");
        environment.set("PATH", root + "/bin");
        environment.set("SHELL", root + "/bin/sh");
    }

    Result<void> launch(std::string_view tool_id, std::optional<std::string> path = {}) {
        ToolLaunchers launchers{starter, consoles, opener, environment};
        return launch_project_tool(workspace(), "p1", tool_id, path, launchers);
    }

    // Stores the changed settings row as it is, without the checks of saving, as a row written
    // by another version of the program may be.
    void save(const std::function<void(Settings&)>& change) {
        Settings settings = load_settings(workspace()).value();
        change(settings);
        auto database = lock_database(workspace());
        ASSERT_TRUE(database.has_value()) << database.error();
        auto written = kv_write(*database, "settings", json::write_json(settings));
        ASSERT_TRUE(written.has_value()) << written.error();
    }

    TempFolder files;
    std::string root;
    std::string project;
    ProcessEnvironment environment;
    Recorded recorded;
    RecordingStarter starter{recorded};
    RecordingConsoles consoles{recorded};
    RecordingOpener opener{recorded};
};

TEST_F(LaunchToolTest, BuiltInLaunchers) {
    ASSERT_TRUE(launch("default").has_value());
    ASSERT_TRUE(launch("default", "notes.md").has_value());
    ASSERT_TRUE(launch("explorer", "sub").has_value());
    EXPECT_EQ(recorded.opened, (std::vector<std::pair<std::string, std::string>>{
                                   {project, project},
                                   {project + "/notes.md", project},
                                   {project + "/sub", project + "/sub"}}));

    ASSERT_TRUE(launch("cmd").has_value());
    ASSERT_EQ(recorded.consoles.size(), 1u);
    EXPECT_EQ(recorded.consoles[0].program, root + "/bin/sh");
    EXPECT_TRUE(recorded.consoles[0].arguments.empty());
    EXPECT_EQ(recorded.consoles[0].working_folder, project);
    EXPECT_EQ(recorded.consoles[0].environment.entries(), environment.entries());

    EXPECT_EQ(failure(launch("powershell")),
              "Could not open PowerShell: No such file or directory (os error 2). Check "
              "that it is installed.");
    for (std::string_view tool : {"cmd", "explorer", "powershell", "cursor", "claude-cli", "mine"})
        EXPECT_EQ(failure(launch(tool, "notes.md")), "Choose a folder to launch this tool in.")
            << tool;
}

TEST_F(LaunchToolTest, SupportedToolsFollowTheirSettings) {
    EXPECT_EQ(failure(launch("codex-desktop")),
              "This launcher is disabled. Enable it in Settings → Tools & launchers.");
    EXPECT_EQ(failure(launch("cursor")),
              "Cursor Desktop was not found. Install Cursor and detect installed tools "
              "again.");
    EXPECT_EQ(failure(launch("codex")),
              "This tool no longer exists. Open Settings to configure it.");
    save([](Settings& settings) {
        settings.supported_tools.codex = {.enabled = true, .desktop = true, .cli = true};
        settings.supported_tools.claude = {.enabled = true, .desktop = true, .cli = false};
    });
    EXPECT_EQ(failure(launch("claude-cli")),
              "This launcher is disabled. Enable it in Settings → Tools & launchers.");
    EXPECT_EQ(failure(launch("codex-desktop")),
              "Codex Desktop was not found. Install or repair the desktop app, then detect "
              "installed tools again.");
    EXPECT_EQ(failure(launch("codex-cli")),
              "Codex CLI was not found. Install it, then use Detect installed in Settings → "
              "Tools & launchers.");
    ASSERT_TRUE(launch("claude-desktop").has_value());
    EXPECT_EQ(recorded.opened.back(),
              std::make_pair("claude://code/new?folder=" + form_urlencode(project), project));
    EXPECT_TRUE(recorded.opened.back().first.ends_with("%2FMy+P"));

    // Cursor's program found three levels above a command-line shim on PATH.
    write_program(root + "/cursor-app/cursor", "exit 0\n");
    write_program(root + "/cursor-app/resources/app/bin/cursor-agent", "exit 0\n");
    environment.set("PATH", root + "/bin:" + root + "/cursor-app/resources/app/bin");
    write_program(root + "/bin/codex", "exit 0\n");
    ASSERT_TRUE(launch("cursor-desktop").has_value());
    ASSERT_TRUE(launch("codex-cli", "sub").has_value());
    ASSERT_EQ(recorded.tools.size(), 1u);
    EXPECT_EQ(recorded.tools[0].program, root + "/cursor-app/cursor");
    EXPECT_EQ(recorded.tools[0].arguments, std::vector<std::string>{project});
    ASSERT_EQ(recorded.consoles.size(), 1u);
    EXPECT_EQ(recorded.consoles[0].program, root + "/bin/codex");
    EXPECT_EQ(recorded.consoles[0].working_folder, project + "/sub");
}

TEST_F(LaunchToolTest, CustomTools) {
    save([](Settings& settings) {
        settings.tools = {
            {.id = "editor", .name = "Editor", .executable = "code", .args = {"-n", "{{project}}"}},
            {.id = "shell", .name = "Shell", .executable = "bash", .args = {"-c", "{{project}}"}},
            {.id = "plain-shell", .name = "Plain", .executable = "sh", .args = {"-l"}},
            {.id = "blank", .name = "Blank", .executable = "  ", .args = {}},
            {.id = "spaced", .name = "Spaced", .executable = " code ", .args = {}},
        };
    });
    ASSERT_TRUE(launch("editor", "sub").has_value());
    ASSERT_TRUE(launch("plain-shell").has_value());
    ASSERT_EQ(recorded.tools.size(), 2u);
    EXPECT_EQ(recorded.tools[0].program, root + "/bin/code");
    EXPECT_EQ(recorded.tools[0].arguments, (std::vector<std::string>{"-n", project + "/sub"}));
    EXPECT_EQ(recorded.tools[0].working_folder, project + "/sub");
    EXPECT_EQ(recorded.tools[1].arguments, std::vector<std::string>{"-l"});

    EXPECT_EQ(failure(launch("shell")),
              "For shell tools, use their current working directory instead of {{project}} "
              "inside a command. The tool already starts in the selected folder. For "
              "editor/application executables, {{project}} is passed as an argument.");
    EXPECT_EQ(failure(launch("blank")), "Choose an executable for this tool in Settings.");
    EXPECT_EQ(failure(launch("spaced")),
              "Could not open Spaced: No such file or directory (os error 2). Check that it "
              "is installed and its executable path is correct.");
    EXPECT_EQ(failure(launch("Editor")),
              "This tool no longer exists. Open Settings to configure it.");
    EXPECT_EQ(recorded.tools.size(), 2u);
}

// Pids whose status is still in /proc (running or a zombie).
bool exists_in_proc(pid_t pid) {
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

TEST(RealLaunch, DetachedToolRecordsItsStartAndIsReaped) {
    TempFolder temp;
    std::string folder = (temp.path() / "work dir").string();
    std::filesystem::create_directories(folder);
    std::string report = (temp.path() / "report").string();
    // The tool reports what it was started with; /proc/self/fd also lists the descriptor of its
    // own listing, so the highest open descriptor is 3 when nothing leaked.
    std::filesystem::path tool = temp.path() / "tool";
    write_bytes(tool,
                "#!/usr/bin/python3\n"
                "import os, sys\n"
                "fds = sorted(int(fd) for fd in os.listdir('/proc/self/fd'))\n"
                "streams = [os.readlink('/proc/self/fd/%d' % fd) for fd in (0, 1, 2)]\n"
                "lines = ['pid=%d' % os.getpid(), 'cwd=' + os.getcwd(),\n"
                "         'args=' + '|'.join(sys.argv[1:]), 'max_fd=%d' % fds[-1],\n"
                "         'streams=' + ' '.join(streams),\n"
                "         'leader=%s' % (os.getsid(0) == os.getpid()),\n"
                "         'marker=' + os.environ.get('MARKER', '')]\n"
                "open('" +
                    report +
                    ".tmp', 'w').write('\\n'.join(lines) + '\\n')\n"
                    "os.rename('" +
                    report + ".tmp', '" + report + "')\n");
    chmod(tool.c_str(), 0755);
    ProcessEnvironment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("MARKER", "kept");
    DetachedToolStarter starter;
    auto started =
        spawn_tool_process(starter, {tool.string(), {"a b", "{{x}}"}, folder, environment}, "Tool");
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(report); }));
    std::string text = read_bytes(report);
    pid_t pid = std::stoi(text.substr(text.find("pid=") + 4));
    EXPECT_EQ(text.substr(text.find('\n') + 1), "cwd=" + folder +
                                                    "\nargs=a b|{{x}}\nmax_fd=3\n"
                                                    "streams=/dev/null /dev/null /dev/null\n"
                                                    "leader=True\nmarker=kept\n");
    EXPECT_TRUE(eventually([&] { return !exists_in_proc(pid); })) << "left a zombie";
}

TEST(RealLaunch, TerminalThroughTheDesktopsTerminalProgram) {
    TempFolder temp;
    std::string folder = (temp.path() / "project").string();
    std::filesystem::create_directories(folder);
    std::string report = (temp.path() / "report").string();
    std::string terminal = (temp.path() / "x-terminal-emulator").string();
    // Like a real terminal, it stays until the command in it ends.
    write_program(terminal, "[ \"$1\" = -e ] && shift\nsetsid -w \"$@\"\n");
    write_program(temp.path() / "user-shell", "echo \"$(pwd)|$#\" > \"" + report + ".tmp\"; mv \"" +
                                                  report + ".tmp\" \"" + report + "\"\n");
    TerminalConsoleLauncher consoles(terminal);
    ProcessEnvironment environment = ProcessEnvironment::of_this_process();
    auto started = spawn_launcher_process(
        consoles, {(temp.path() / "user-shell").string(), {}, folder, environment}, "Terminal");
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(report); }));
    EXPECT_EQ(read_bytes(report), folder + "|0\n");

    TerminalConsoleLauncher missing((temp.path() / "no-terminal").string());
    auto failed = spawn_launcher_process(
        missing, {(temp.path() / "user-shell").string(), {}, folder, environment}, "Terminal");
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("Could not open Terminal: ")) << failed.error();
    EXPECT_TRUE(failed.error().ends_with(". Check that it is installed.")) << failed.error();
}

}  // namespace
}  // namespace quillet
