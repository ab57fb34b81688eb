// The tool launching and supported-tool detection commands: each binds its arguments and the
// shell's opener, terminal and tool starter to the integrations' work. The Git view's body is the
// integrations' own (integrations/git_info.h).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "records/identifiers.h"
#include "records/results.h"
#include "runtime/shell.h"
#include "workspace/workspace_state.h"

namespace quillet::commands {

// launch_tool: starts a tool in the project's folder or sub-folder `path`; see launch_project_tool.
// Blocking.
Result<void> launch_tool(WorkspaceState& workspace, runtime::AppHandle app,
                         const ProjectId& project_id, const std::string& tool_id,
                         const std::optional<ProjectPath>& path);

// detect_supported_tools: which supported agents' desktop applications and command-line agents
// are on this machine, keyed "claude", "codex", "cursor". Blocking.
Result<DetectedTools> detect_supported_tools(runtime::AppHandle app);

}  // namespace quillet::commands
