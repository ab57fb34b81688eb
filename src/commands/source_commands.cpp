// The source, template, project-creation and link commands. See source_commands.h.
#include "commands/source_commands.h"

#include "ai/key_flags.h"
#include "indexing/search.h"
#include "integrations/web_links.h"
#include "runtime/running_chats.h"
#include "workspace/project_creation.h"
#include "workspace/sources.h"
#include "workspace/templates.h"

namespace quillet::commands {

Result<LibrarySnapshot> add_source(WorkspaceState& workspace, Keyring& keyring,
                                   const FolderPath& path) {
    LibrarySnapshot snapshot = TRY(add_source_body(workspace, path));
    return refresh_snapshot_key_flags(std::move(snapshot), keyring);
}

Result<Answer<LibrarySnapshot>> set_source_connected(WorkspaceState& workspace, Keyring& keyring,
                                                     Guarded<RunningChats>& running_chats,
                                                     const SourceId& id, bool connected) {
    LibrarySnapshot snapshot = TRY(set_source_connected_body(workspace, id, connected));
    runtime::prune_state_for_missing_projects(running_chats, workspace);
    return Answer<LibrarySnapshot>{refresh_snapshot_key_flags(std::move(snapshot), keyring),
                                   connected ? After::Reconcile : After::Nothing};
}

Result<LibrarySnapshot> remove_source(WorkspaceState& workspace, Keyring& keyring,
                                      Guarded<RunningChats>& running_chats, const SourceId& id) {
    std::vector<IndexChange> changes;
    LibrarySnapshot snapshot = TRY(remove_source_body(workspace, id, &changes));
    for (auto& change : changes)
        record_index_change(workspace, std::move(change));
    runtime::prune_state_for_missing_projects(running_chats, workspace);
    return refresh_snapshot_key_flags(std::move(snapshot), keyring);
}

Result<LibrarySnapshot> scan_sources(WorkspaceState& workspace, Keyring& keyring) {
    LibrarySnapshot snapshot = TRY(reconcile_library(workspace));
    return refresh_snapshot_key_flags(std::move(snapshot), keyring);
}

Result<Project> create_project(WorkspaceState& workspace, const SourceId& source_id,
                               const std::string& name, const TemplateId& template_id,
                               const std::string& client) {
    return create_project_body(workspace, source_id, name, template_id, client);
}

Result<Template> save_template(WorkspaceState& workspace, const Template& value) {
    return save_template_body(workspace, value);
}

Result<void> delete_template(WorkspaceState& workspace, const TemplateId& id) {
    return delete_template_body(workspace, id);
}

Result<void> open_external_url(runtime::AppHandle app, const std::string& url) {
    return open_web_link(url, app.opener());
}

}  // namespace quillet::commands
