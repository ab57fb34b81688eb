// The source, template, project-creation and link commands. See source_commands.h.
#include "commands/source_commands.h"

#include "ai/key_flags.h"
#include "indexing/search.h"
#include "integrations/web_links.h"
#include "runtime/running_chats.h"
#include "workspace/sources.h"

namespace quillet::commands {

// Changes or scans the library's sources, then refreshes the hasKey flags on the snapshot as the
// last step before returning it. A failed library step returns early through TRY, before chats are
// pruned or index changes recorded. The running chats are shared between calls behind a guard.
// Opening a link stands apart and only passes the URL to the shell's opener.
Result<LibrarySnapshot> add_source(WorkspaceState& workspace, Keyring& keyring,
                                   const FolderPath& path) {
    LibrarySnapshot snapshot = TRY(add_library_source(workspace, path));
    return refresh_snapshot_key_flags(std::move(snapshot), keyring);
}

Result<Answer<LibrarySnapshot>> set_source_connected(WorkspaceState& workspace, Keyring& keyring,
                                                     Guarded<RunningChats>& running_chats,
                                                     const SourceId& id, bool connected) {
    LibrarySnapshot snapshot = TRY(set_library_source_connected(workspace, id, connected));
    // Runs after the change succeeded, because it reads the workspace, where the departing
    // projects would otherwise still be present.
    runtime::prune_state_for_missing_projects(running_chats, workspace);
    // Disconnecting returns After::Nothing, so the row requests no reconciliation.
    return Answer<LibrarySnapshot>{refresh_snapshot_key_flags(std::move(snapshot), keyring),
                                   connected ? After::Reconcile : After::Nothing};
}

Result<LibrarySnapshot> remove_source(WorkspaceState& workspace, Keyring& keyring,
                                      Guarded<RunningChats>& running_chats, const SourceId& id) {
    std::vector<IndexChange> changes;
    LibrarySnapshot snapshot = TRY(remove_library_source(workspace, id, &changes));
    // Reached only when the removal succeeded, so a failed removal records no index change.
    for (auto& change : changes)
        record_index_change(workspace, std::move(change));
    runtime::prune_state_for_missing_projects(running_chats, workspace);
    return refresh_snapshot_key_flags(std::move(snapshot), keyring);
}

Result<LibrarySnapshot> scan_sources(WorkspaceState& workspace, Keyring& keyring) {
    LibrarySnapshot snapshot = TRY(reconcile_library(workspace));
    return refresh_snapshot_key_flags(std::move(snapshot), keyring);
}

Result<void> open_external_url(runtime::AppHandle app, const std::string& url) {
    return open_web_link(url, app.opener());
}

}  // namespace quillet::commands
