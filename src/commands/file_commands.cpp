// The project file commands. See file_commands.h.
#include "commands/file_commands.h"

#include "assistant/ai_exclusion_services.h"
#include "workspace/project_file_access.h"

namespace quillet::commands {

// Each body here passes its arguments to one workspace function and returns that function's Result
// unchanged, so a failure reaches the caller in the workspace's own words. The work done on this
// side is binding: a bool from the command becomes a named enum value, and listing, previewing and
// executing also receive an exclusion loader built for the project being used. The two operation
// commands form a sequence, since executing needs the confirmation token that came with the
// preview.
Result<FileContent> write_file(WorkspaceState& workspace, const ProjectId& project_id,
                               const ProjectPath& path, const std::string& content,
                               const std::optional<std::string>& revision, bool force) {
    // The revision is handed over in both cases; `force` selects the rule applied to it, so false
    // gives Overwrite::IfRevisionMatches even when no revision was supplied.
    return write_file_in_project(workspace, project_id, path, content, revision,
                                 force ? Overwrite::Force : Overwrite::IfRevisionMatches);
}

Result<void> create_entry(WorkspaceState& workspace, const ProjectId& project_id,
                          const ProjectPath& path, bool directory) {
    return create_entry_in_project(workspace, project_id, path,
                                   directory ? NewEntryKind::Folder : NewEntryKind::File);
}

Result<std::vector<DirectoryEntry>> list_directory(WorkspaceState& workspace,
                                                   const ProjectId& project_id,
                                                   const ProjectPath& path) {
    return list_directory_in_project(workspace, project_id, path,
                                     ai_exclusion_loader(workspace, project_id.value));
}

Result<FileOperationPreview> preview_file_operation(WorkspaceState& workspace,
                                                    const ProjectId& project_id,
                                                    const FileOperationRequest& request) {
    return preview_file_operation_in_project(workspace, project_id, request,
                                             ai_exclusion_loader(workspace, project_id.value));
}

Result<FileOperationResult> execute_file_operation(WorkspaceState& workspace,
                                                   const ProjectId& project_id,
                                                   const FileOperationRequest& request,
                                                   const std::string& confirmation_token) {
    // The caller sends the whole request again beside the token, and a loader is built afresh for
    // this call; no state from the preview is kept in this layer.
    return execute_file_operation_in_project(workspace, project_id, request, confirmation_token,
                                             ai_exclusion_loader(workspace, project_id.value));
}

}  // namespace quillet::commands
