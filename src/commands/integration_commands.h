// The integration commands: the provider catalog (answered inline, it only describes), and the
// blocking bodies that list, save and remove saved integrations, load an integration's workspace,
// open one of its projects and pick a configuration file. The work is the integration store's;
// these bodies only bind the command arguments and the shell's opener and picker to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "records/identifiers.h"
#include "records/integration.h"
#include "records/integration_workspace.h"
#include "runtime/shell.h"
#include "workspace/workspace_state.h"

namespace quillet::commands {

// integration_catalog: the descriptors of all registered providers, freshly built. Inline: does
// no blocking work.
Result<std::vector<IntegrationProviderDescriptor>> integration_catalog();

// list_integrations, save_integration, remove_integration, integration_workspace: the store's
// operations (integrations/integration_store.h) with their sentences. Blocking.
Result<std::vector<Integration>> list_integrations(WorkspaceState& workspace);
Result<Integration> save_integration(WorkspaceState& workspace, const Integration& integration);
Result<void> remove_integration(WorkspaceState& workspace, const IntegrationId& id);
Result<IntegrationWorkspace> integration_workspace(WorkspaceState& workspace,
                                                   const IntegrationId& id);

// open_integration_project: opens the project's canonical folder with the shell's opener.
// Blocking.
Result<void> open_integration_project(WorkspaceState& workspace, runtime::AppHandle app,
                                      const IntegrationId& id,
                                      const IntegrationProjectId& project_id);

// choose_integration_file: the file picker titled "Choose an integration settings file" with one
// filter "Settings" over the field's extensions; the chosen path (bytes that are not UTF-8 become
// U+FFFD) or nothing when cancelled. Saves nothing. Fails with the provider look-up's sentence or
// "Unknown integration file field." before any picker is shown. Blocking: waits for the user.
Result<std::optional<std::string>> choose_integration_file(runtime::AppHandle app,
                                                           const std::string& provider_id,
                                                           const std::string& field_key);

}  // namespace quillet::commands
