// The assistant's access-mode, file-action and document-preview command bodies. See
// assistant_commands.h.
#include "commands/assistant_commands.h"

#include "assistant/access_modes.h"
#include "assistant/file_actions.h"
#include "runtime/events.h"

namespace quillet::commands {

// Forwards each command to the assistant's operation for it and shapes the result for the caller.
// Reading and storing the access mode wrap the returned mode in a record, and the preview passes
// its result through unchanged. Deciding a file action also announces the outcome through events
// once the decision has succeeded.
Result<AssistantAccess> get_assistant_access(WorkspaceState& workspace,
                                             const ProjectId& project_id) {
    return AssistantAccess{TRY(load_assistant_access(workspace, project_id))};
}

Result<AssistantAccess> set_assistant_access(WorkspaceState& workspace, const ProjectId& project_id,
                                             AccessMode mode) {
    return AssistantAccess{TRY(store_assistant_access(workspace, project_id, mode))};
}

Result<FileAction> decide_assistant_action(WorkspaceState& workspace, runtime::AppHandle app,
                                           const ProjectId& project_id, const std::string& chat_id,
                                           const std::string& action_id, bool approve) {
    FileAction action = TRY(decide_file_action(workspace, project_id, chat_id, action_id,
                                               approve ? Decision::Approve : Decision::Decline));
    // A failed decision has already returned through TRY, so listeners hear only of decisions that
    // went through, whether approved or declined.
    runtime::emit_event(app, runtime::ASSISTANT_CHANGED_EVENT,
                        AssistantChangedPayload{project_id.value, chat_id});
    // The returned status is tested, not the approve flag: an approval whose action comes back
    // with another status announces no file change.
    if (action.status == "applied")
        runtime::emit_event(app, runtime::ASSISTANT_FILES_CHANGED_EVENT,
                            FilesChangedPayload{project_id.value, {action.path}});
    return action;
}

Result<assistant::SourceExtract> examine_file(WorkspaceState& workspace,
                                              const ProjectId& project_id,
                                              const ProjectPath& path) {
    return assistant::extract_document_text(workspace, project_id, path);
}

}  // namespace quillet::commands
