// Starting a tool in a project folder: the built-in launchers (default application, file manager,
// terminal, PowerShell), the supported agents' desktop applications and command-line agents, and
// the user's custom tools. Tools run on by themselves: nothing waits for them, and they get the
// program's own environment unchanged. Programs are found before the start, along the absolute
// PATH folders only, so nothing in the project folder or Quillet's folder is run by accident.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/process.h"
#include "base/result.h"
#include "integrations/web_links.h"
#include "records/settings.h"

namespace quillet {

class WorkspaceState;

// Starts windowless tools. Implementations are thread-safe.
class ToolStarter {
public:
    virtual ~ToolStarter() = default;
    // Starts the command (its program already resolved) with null standard streams and returns
    // without waiting. Fails with the system's text.
    virtual Result<void> start(const ProcessCommand& command) = 0;
};

// The real starter: spawn_detached (a session of its own, reaped by its pid).
class DetachedToolStarter : public ToolStarter {
public:
    Result<void> start(const ProcessCommand& command) override { return spawn_detached(command); }
};

// What a launch may start things with, and the environment tools get (and programs are searched
// in).
struct ToolLaunchers {
    ToolStarter& tools;
    ConsoleLauncher& consoles;
    DefaultOpener& opener;
    ProcessEnvironment environment = ProcessEnvironment::of_this_process();
};

// True when `name` (a program or an argument) names a shell or script host: its last path
// component, lower-cased and without a trailing version of digits and dots ("python3.11" is
// "python"), is one of the known shells and interpreters, or ends in ".cmd" or ".bat". Pure.
bool names_shell(std::string_view name);

// True when the tool would hand "{{project}}" to a shell as part of a command: some argument
// holds the placeholder, and the executable or an argument before the first such one names a
// shell (so "nohup bash -c …" counts). Pure.
bool is_shell_command_with_project(const Tool& tool);

// The absolute program for `program`: a bare name is looked up along the absolute folders of
// the environment's PATH (the first executable regular file); any other name is taken against
// this program's own working folder. Fails with the system's text ("No such file or directory
// (os error 2)" when there is nothing, the access error when it may not be run). Blocking.
Result<std::string> resolve_tool_program(const std::string& program,
                                         const ProcessEnvironment& environment);

// Resolves and starts a windowless tool in `folder`. Fails with "Could not open " + label + ": "
// + the system's text + ". Check that it is installed and its executable path is correct.".
Result<void> spawn_tool_process(ToolStarter& starter, ProcessCommand command,
                                const std::string& label);

// Resolves and opens a console launcher in `folder`. Fails with "Could not open " + label + ": "
// + the system's text + ". Check that it is installed.".
Result<void> spawn_launcher_process(ConsoleLauncher& consoles, ProcessCommand command,
                                    const std::string& label);

// launch_tool: starts the tool `tool_id` in the project's folder or the sub-folder `path`, or for
// "default" opens the item with its default application. Fails with resolve_project_path's or
// load_settings' sentence, or the launch sentences ("Choose a folder to launch this tool in.",
// "This launcher is disabled. Enable it in Settings → Tools & launchers.", the not-found
// sentences of the desktop applications and agents, "This tool no longer exists. Open Settings to
// configure it.", "Choose an executable for this tool in Settings.", the shell-tool sentence, the
// start failures of the launch kinds and the opener's sentence). Blocking.
Result<void> launch_project_tool(WorkspaceState& workspace, std::string_view project_id,
                                 std::string_view tool_id, const std::optional<std::string>& path,
                                 ToolLaunchers& launchers);

}  // namespace quillet
