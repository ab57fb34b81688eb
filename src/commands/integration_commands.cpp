// The integration commands. See integration_commands.h.
#include "commands/integration_commands.h"

#include "base/text.h"
#include "integrations/integration_provider.h"
#include "integrations/integration_store.h"

namespace quillet::commands {

// These bodies connect the integration store and the provider catalog to the command arguments and
// to the shell. Most forward a single call and return its Result as it is. Opening a project lends
// the shell's opener to the store, and choosing a file asks the provider for the allowed
// extensions, shows the picker and returns the path as text for the caller to use.
Result<std::vector<IntegrationProviderDescriptor>> integration_catalog() {
    return integration_catalog_descriptors();
}

Result<std::vector<Integration>> list_integrations(WorkspaceState& workspace) {
    return list_saved_integrations(workspace);
}

Result<Integration> save_integration(WorkspaceState& workspace, const Integration& integration) {
    return save_integration_record(workspace, integration);
}

Result<void> remove_integration(WorkspaceState& workspace, const IntegrationId& id) {
    return remove_integration_record(workspace, id);
}

Result<IntegrationWorkspace> integration_workspace(WorkspaceState& workspace,
                                                   const IntegrationId& id) {
    return load_integration_workspace(workspace, id);
}

Result<void> open_integration_project(WorkspaceState& workspace, runtime::AppHandle app,
                                      const IntegrationId& id,
                                      const IntegrationProjectId& project_id) {
    return open_integration_project_folder(workspace, id, project_id, app.opener());
}

Result<std::optional<std::string>> choose_integration_file(runtime::AppHandle app,
                                                           const std::string& provider_id,
                                                           const std::string& field_key) {
    // The look-up comes first, so an unknown provider or field fails without a dialog, and the
    // picker's filter can be built from its result.
    std::vector<std::string> extensions = TRY(integration_file_extensions(provider_id, field_key));
    runtime::FileTypeFilter filter{std::string(INTEGRATION_FILE_FILTER_NAME),
                                   std::move(extensions)};
    std::optional<std::string> chosen =
        app.dialogs().choose_file(std::string(CHOOSE_INTEGRATION_FILE_TITLE), filter);
    // A cancelled picker is a success without a value, not an error.
    if (!chosen)
        return std::nullopt;
    return utf8_lossy(*chosen);
}

}  // namespace quillet::commands
