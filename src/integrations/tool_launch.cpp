// The launch steps: resolve the folder, pick the tool (built-in, supported agent or custom), and
// start it as the tool's kind asks: detached without a window, in a terminal, or through the
// default application.
#include "integrations/tool_launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/url.h"
#include "integrations/supported_tools.h"
#include "integrations/tool_detection.h"
#include "workspace/project_file_access.h"
#include "workspace/settings_store.h"

namespace quillet {

namespace {

// Starts a chosen tool in a project's folder. launch_project_tool resolves the path, then tries
// the ids in a fixed order: "default", the supported agents, the built-in ids and last the user's
// own tools. launch_supported and launch_custom read the settings afresh for each launch and
// refuse before anything starts. Programs go through spawn_tool_process or spawn_launcher_process,
// which find the program first and wrap a failure in a sentence for the user; links, files and
// folders go to the opener instead.
constexpr std::string_view PROJECT_PLACEHOLDER = "{{project}}";
constexpr std::string_view CHOOSE_A_FOLDER = "Choose a folder to launch this tool in.";
constexpr std::string_view LAUNCHER_DISABLED =
    "This launcher is disabled. Enable it in Settings → Tools & launchers.";
constexpr std::string_view TOOL_GONE = "This tool no longer exists. Open Settings to configure it.";
constexpr std::string_view CHOOSE_AN_EXECUTABLE = "Choose an executable for this tool in Settings.";
constexpr std::string_view SHELL_TOOL_WITH_PROJECT =
    "For shell tools, use their current working directory instead of {{project}} inside a "
    "command. The tool already starts in the selected folder. For editor/application "
    "executables, {{project}} is passed as an argument.";
constexpr std::string_view CURSOR_DESKTOP_MISSING =
    "Cursor Desktop was not found. Install Cursor and detect installed tools again.";

// Shells and script hosts: those of the other desktop platform (kept so that shared settings
// behave alike) and the Unix shells and interpreters that run a command given as text.
constexpr std::string_view SHELL_NAMES[] = {
    "cmd",     "cmd.exe",  "powershell",  "powershell.exe",
    "pwsh",    "pwsh.exe", "bash",        "bash.exe",
    "sh",      "sh.exe",   "wscript.exe", "cscript.exe",
    "dash",    "zsh",      "ksh",         "mksh",
    "ash",     "fish",     "csh",         "tcsh",
    "busybox", "env",      "python",      "pypy",
    "perl",    "ruby",     "node",        "nodejs",
    "deno",    "bun",      "php",         "lua",
    "tclsh",   "awk",      "gawk",        "mawk",
};

std::string_view display_name(SupportedToolProvider provider) {
    switch (provider) {
        case SupportedToolProvider::Codex:
            return "Codex";
        case SupportedToolProvider::Cursor:
            return "Cursor";
        case SupportedToolProvider::Claude:
            return "Claude";
    }
    return "";
}

// The result refers into `tools`, so the caller must keep its settings alive while using it, as
// launch_supported does with a local.
const SupportedToolSettings& settings_of(const SupportedTools& tools,
                                         SupportedToolProvider provider) {
    switch (provider) {
        case SupportedToolProvider::Codex:
            return tools.codex;
        case SupportedToolProvider::Cursor:
            return tools.cursor;
        case SupportedToolProvider::Claude:
            return tools.claude;
    }
    return tools.cursor;
}

// The error text of a program that is not a runnable file, or nothing when it is one.
std::optional<std::string> program_problem(const std::string& path) {
    struct stat info;
    // stat follows links, so a link to a program is judged by its target.
    if (::stat(path.c_str(), &info) != 0)
        return last_os_error_text();
    // Folders usually carry the execute bit as well, so the file type has to be settled before
    // access() is asked.
    if (!S_ISREG(info.st_mode))
        return os_error_text(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
    if (access(path.c_str(), X_OK) != 0)
        return last_os_error_text();
    return std::nullopt;
}

// Works in one pass from left to right and never searches the inserted folder, so a folder whose
// name holds the placeholder cannot cause endless replacement. With "--dir={{project}}/src" and
// "/home/a", it copies the 6 bytes "--dir=", adds "/home/a", moves start to 17 and ends with
// "--dir=/home/a/src".
std::string replace_placeholder(const std::string& argument, const std::string& folder) {
    std::string result;
    size_t start = 0;
    for (size_t found = argument.find(PROJECT_PLACEHOLDER); found != std::string::npos;
         found = argument.find(PROJECT_PLACEHOLDER, start)) {
        result.append(argument, start, found - start);
        result += folder;
        start = found + PROJECT_PLACEHOLDER.size();
    }
    // Copies the whole argument when there was no placeholder, and nothing when the placeholder
    // stood at the end.
    result.append(argument, start);
    return result;
}

ProcessCommand command_in(const std::string& folder, std::string program,
                          std::vector<std::string> arguments, const ToolLaunchers& launchers) {
    return ProcessCommand{std::move(program), std::move(arguments), folder, launchers.environment};
}

Result<void> launch_supported(SupportedToolId id, const std::string& folder,
                              WorkspaceState& workspace, ToolLaunchers& launchers) {
    Settings settings = TRY(load_settings(workspace));
    const SupportedToolSettings& offered = settings_of(settings.supported_tools, id.provider);
    bool mode_on = id.mode == SupportedToolMode::Desktop ? offered.desktop : offered.cli;
    // The agent's own switch and the one for the mode must both be on. This comes before any
    // search, so a disabled launcher is reported as disabled even when the agent is not installed.
    if (!offered.enabled || !mode_on)
        return fail(std::string(LAUNCHER_DISABLED));
    std::string name(display_name(id.provider));
    const ProcessEnvironment& environment = launchers.environment;

    // This branch always returns, so everything after it deals with desktop applications only.
    if (id.mode == SupportedToolMode::Cli) {
        auto cli = find_provider_cli(agent_provider(id.provider), environment);
        if (!cli)
            return fail(name +
                        " CLI was not found. Install it, then use Detect installed in "
                        "Settings → Tools & launchers.");
        // The search may supply arguments along with the program, and both are passed on. The
        // folder is not among them; the agent gets it as the folder it starts in.
        return spawn_launcher_process(launchers.consoles,
                                      command_in(folder, cli->program, cli->arguments, launchers),
                                      name + " CLI");
    }
    if (id.provider == SupportedToolProvider::Cursor) {
        auto program = find_cursor_desktop(environment);
        if (!program)
            return fail(std::string(CURSOR_DESKTOP_MISSING));
        // The folder is passed twice: as the argument telling Cursor what to open, and as the
        // folder to start in.
        return spawn_tool_process(
            launchers.tools, command_in(folder, *program, {folder}, launchers), "Cursor Desktop");
    }
    // Only Codex and Claude get here; they are opened through a link rather than by a program
    // path.
    bool codex = id.provider == SupportedToolProvider::Codex;
    std::string scheme = codex ? "codex" : "claude";
    if (!launchers.opener.url_protocol_registered(scheme))
        return fail(name +
                    " Desktop was not found. Install or repair the desktop app, then detect "
                    "installed tools again.");
    // The folder becomes a query value, so it is encoded: a "&" or "#" in its name would otherwise
    // cut the value short.
    std::string url = codex ? "codex://new?path=" : "claude://code/new?folder=";
    return launchers.opener.open_in(url + form_urlencode(folder), folder);
}

Result<void> launch_custom(std::string_view tool_id, const std::string& folder,
                           WorkspaceState& workspace, ToolLaunchers& launchers) {
    Settings settings = TRY(load_settings(workspace));
    // If two tools share an id, the first in the settings is taken.
    auto tool = std::find_if(settings.tools.begin(), settings.tools.end(),
                             [&](const Tool& candidate) { return candidate.id == tool_id; });
    if (tool == settings.tools.end())
        return fail(std::string(TOOL_GONE));
    // Trimming serves only this test; the start below uses the executable as stored.
    if (trim_unicode_whitespace(tool->executable).empty())
        return fail(std::string(CHOOSE_AN_EXECUTABLE));
    // Has to look at the stored arguments, because it searches for the placeholder itself. A shell
    // would read an inserted folder name as command text, where a space or ";" has a meaning of
    // its own.
    if (is_shell_command_with_project(*tool))
        return fail(std::string(SHELL_TOOL_WITH_PROJECT));
    std::vector<std::string> arguments;
    // Each argument stays a single element, so a folder with spaces is not split.
    for (const std::string& argument : tool->args)
        arguments.push_back(replace_placeholder(argument, folder));
    return spawn_tool_process(launchers.tools,
                              command_in(folder, tool->executable, std::move(arguments), launchers),
                              tool->name);
}

}  // namespace

bool names_shell(std::string_view name) {
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string lower = unicode_lower(name);
    if (lower.ends_with(".cmd") || lower.ends_with(".bat"))
        return true;
    // A view into `lower`, which must stay unchanged while this is in use.
    std::string_view bare = lower;
    // "python3.11" loses "1", "1", "." and "3" in turn. A name made only of digits and dots runs
    // empty, so emptiness is tested before back(), and the empty name then matches no entry.
    while (!bare.empty() &&
           (std::isdigit(static_cast<unsigned char>(bare.back())) || bare.back() == '.'))
        bare.remove_suffix(1);
    return std::ranges::find(SHELL_NAMES, std::string_view(lower)) != std::end(SHELL_NAMES) ||
           std::ranges::find(SHELL_NAMES, bare) != std::end(SHELL_NAMES);
}

bool is_shell_command_with_project(const Tool& tool) {
    auto first = std::find_if(tool.args.begin(), tool.args.end(), [](const std::string& argument) {
        return argument.find(PROJECT_PLACEHOLDER) != std::string::npos;
    });
    if (first == tool.args.end())
        return false;
    // Only the executable and the arguments in front of the placeholder can make it part of a
    // command. For "nohup" with "bash", "-c", "cd {{project}}", the scan covers "bash" and "-c"
    // and finds the shell. With "{{project}}" as the first argument the range is empty and the
    // executable alone decides.
    return names_shell(tool.executable) ||
           std::any_of(tool.args.begin(), first,
                       [](const std::string& argument) { return names_shell(argument); });
}

Result<std::string> resolve_tool_program(const std::string& program,
                                         const ProcessEnvironment& environment) {
    // An empty name has no slash and would otherwise go to the PATH search.
    if (program.empty())
        return fail(os_error_text(ENOENT));
    // Any slash makes the name a path, so "./run" is never looked up along PATH.
    if (program.find('/') == std::string::npos) {
        if (auto found = find_on_path(program, environment.get("PATH").value_or("")))
            return std::move(*found);
        return fail(os_error_text(ENOENT));
    }
    std::string absolute = program;
    if (!program.starts_with('/')) {
        char here[PATH_MAX];
        // Fails when the working folder has been deleted or its path does not fit the buffer; the
        // system's text is then the launch error.
        if (getcwd(here, sizeof here) == nullptr)
            return fail(last_os_error_text());
        absolute = join_path(here, program);
    }
    // Only names with a slash reach this check; the result of a PATH search has already been
    // returned.
    if (auto problem = program_problem(absolute))
        return fail(*problem);
    return absolute;
}

Result<void> spawn_tool_process(ToolStarter& starter, ProcessCommand command,
                                const std::string& label) {
    // TRY leaves only the lambda, so a failed search and a failed start both end up in `started`
    // and get the same sentence around them.
    auto started = [&]() -> Result<void> {
        // Searches the PATH of the environment the command carries, then replaces the name with
        // the path found, since the starter expects a resolved program.
        command.program = TRY(resolve_tool_program(command.program, command.environment));
        return starter.start(command);
    }();
    if (!started)
        return fail("Could not open " + label + ": " + started.error() +
                    ". Check that it is installed and its executable path is correct.");
    return {};
}

Result<void> spawn_launcher_process(ConsoleLauncher& consoles, ProcessCommand command,
                                    const std::string& label) {
    // Built like spawn_tool_process, but the hint leaves out the executable path, as these
    // programs do not come from a custom tool's settings.
    auto started = [&]() -> Result<void> {
        command.program = TRY(resolve_tool_program(command.program, command.environment));
        return consoles.open(command);
    }();
    if (!started)
        return fail("Could not open " + label + ": " + started.error() +
                    ". Check that it is installed.");
    return {};
}

Result<void> launch_project_tool(WorkspaceState& workspace, std::string_view project_id,
                                 std::string_view tool_id, const std::optional<std::string>& path,
                                 ToolLaunchers& launchers) {
    // A missing path counts as the empty one, which is also what asks for the project's own folder
    // below.
    std::string selected = TRY(resolve_project_path(workspace, project_id, path.value_or("")));
    // Handled before the folder check because the selected item may be a file.
    if (tool_id == "default") {
        std::string project_folder = TRY(resolve_project_path(workspace, project_id, ""));
        return launchers.opener.open_in(selected, project_folder);
    }
    // Every launch from here on needs a folder to start in.
    if (!is_folder(selected))
        return fail(std::string(CHOOSE_A_FOLDER));
    const std::string& folder = selected;

    // Tried before the user's tools, so a custom tool with an id such as "codex-cli" would never
    // be reached.
    if (auto supported = parse_supported_tool_id(tool_id))
        return launch_supported(*supported, folder, workspace, launchers);
    if (tool_id == "explorer")
        return launchers.opener.open_in(folder, folder);
    if (tool_id == "cmd") {
        // An unset SHELL and an empty one both lead to /bin/sh.
        std::string shell = launchers.environment.get("SHELL").value_or("");
        if (shell.empty())
            shell = "/bin/sh";
        return spawn_launcher_process(launchers.consoles, command_in(folder, shell, {}, launchers),
                                      "Terminal");
    }
    // "pwsh" is a bare name and so is found along PATH; -NoExit keeps the session open.
    if (tool_id == "powershell")
        return spawn_launcher_process(launchers.consoles,
                                      command_in(folder, "pwsh", {"-NoLogo", "-NoExit"}, launchers),
                                      "PowerShell");
    // Unknown ids end up here too and get the TOOL_GONE sentence.
    return launch_custom(tool_id, folder, workspace, launchers);
}

}  // namespace quillet
