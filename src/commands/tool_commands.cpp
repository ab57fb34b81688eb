// Bindings of the launch and detection commands.
#include "commands/tool_commands.h"

#include "integrations/tool_detection.h"
#include "integrations/tool_launch.h"

namespace quillet::commands {

// Binds two commands to the integrations' work, taking the shell's services from the application
// handle. Launching turns the optional typed path into an optional string, so an absent path stays
// distinct from an empty one.
Result<void> launch_tool(WorkspaceState& workspace, runtime::AppHandle app,
                         const ProjectId& project_id, const std::string& tool_id,
                         const std::optional<ProjectPath>& path) {
    ToolLaunchers launchers{app.tools(), app.consoles(), app.opener()};
    std::optional<std::string> relative;
    if (path)
        relative = path->value;
    return launch_project_tool(workspace, project_id.value, tool_id, relative, launchers);
}

Result<DetectedTools> detect_supported_tools(runtime::AppHandle app) {
    // The qualified name selects the integrations' function rather than this one.
    return quillet::detect_supported_tools(ProcessEnvironment::of_this_process(), app.opener());
}

}  // namespace quillet::commands
