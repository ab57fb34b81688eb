// The assistant's access-mode, file-action and document-preview commands. Each is a blocking body
// named by its command-table row; only the decision emits events, after every lock is released.
#pragma once

#include <string>

#include "assistant/document_extraction.h"
#include "base/result.h"
#include "records/chat.h"
#include "records/enums.h"
#include "records/identifiers.h"
#include "runtime/shell.h"
#include "workspace/workspace_state.h"

namespace quillet::commands {

// get_assistant_access: the project's mode; see load_assistant_access. No event. Blocking.
Result<AssistantAccess> get_assistant_access(WorkspaceState& workspace,
                                             const ProjectId& project_id);

// set_assistant_access: stores the mode and repeats it without reading the row back; see
// store_assistant_access. No event. Blocking.
Result<AssistantAccess> set_assistant_access(WorkspaceState& workspace, const ProjectId& project_id,
                                             AccessMode mode);

// decide_assistant_action: approves or declines a pending file action; see decide_file_action.
// On success emits "assistant-changed" {projectId, chatId}, then, when the returned action is
// "applied", "assistant-files-changed" {projectId, paths: [its path]}. A refusal emits nothing.
// Blocking.
Result<FileAction> decide_assistant_action(WorkspaceState& workspace, runtime::AppHandle app,
                                           const ProjectId& project_id, const std::string& chat_id,
                                           const std::string& action_id, bool approve);

// examine_file: the document preview's text of one project file; see extract_document_text. It
// checks neither AI exclusions nor the access mode: the preview is the user's own. Blocking.
Result<assistant::SourceExtract> examine_file(WorkspaceState& workspace,
                                              const ProjectId& project_id, const ProjectPath& path);

}  // namespace quillet::commands
