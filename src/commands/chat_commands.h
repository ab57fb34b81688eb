// The assistant's chat commands. Each is a blocking body named by its command-table row. Those
// that touch the running-chat registry take its lock first and hold it across their database
// work and their event, so a stop, an archive, a delete, a send and a finishing reply never
// interleave. Events go out only after the change has committed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "records/chat.h"
#include "records/identifiers.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"
#include "workspace/workspace_state.h"

namespace quillet::commands {

inline constexpr std::string_view TOO_MANY_RUNNING_CHATS =
    "Too many requests are running. Wait for a response or stop one first.";

// list_chats: every chat of the scope (no project: the global assistant), newest first. No
// event.
Result<std::vector<ChatSummary>> list_chats(WorkspaceState& workspace,
                                            const std::optional<ProjectId>& project_id);

// create_chat: a new selected chat; see insert_chat. Emits "assistant-changed" with its id.
Result<ChatSummary> create_chat(WorkspaceState& workspace, runtime::AppHandle app,
                                const std::optional<ProjectId>& project_id);

// open_chat: selects the chat and returns its view; see select_chat. No event.
Result<ChatView> open_chat(WorkspaceState& workspace, const std::string& chat_id,
                           const std::optional<ProjectId>& project_id);

// get_chat: the chat's view, nothing written. No event.
Result<ChatView> get_chat(WorkspaceState& workspace, const std::string& chat_id,
                          const std::optional<ProjectId>& project_id);

// send_chat_message: checks the prompt (check_chat_prompt), finds the chat in its scope, refuses
// an archived chat, resolves the AI target (mode assistant for a project chat, globalAssistant
// otherwise), then under the registry lock: refuses a ninth chat with TOO_MANY_RUNNING_CHATS,
// consumes the attached sources and stores the message (store_sent_message), emits
// "assistant-changed", starts the reply and registers it, replacing (without aborting) an older
// entry of the chat. Returns the view with the pending reply.
Result<ChatView> send_chat_message(
    runtime::AppState& state, runtime::AppHandle app, const std::string& chat_id,
    const std::optional<ProjectId>& project_id, const std::string& prompt, bool include_overview,
    const std::optional<std::vector<std::string>>& source_ids,
    const std::optional<std::vector<std::string>>& scope_project_ids);

// stop_chat: under the registry lock, stops the pending reply (stop_chat_response), then removes
// the chat's entry whatever message it names and aborts its turn, and emits "assistant-changed".
Result<ChatView> stop_chat(WorkspaceState& workspace, Guarded<RunningChats>& running_chats,
                           runtime::AppHandle app, const std::string& chat_id,
                           const std::optional<ProjectId>& project_id);

// set_chat_archived: under the registry lock, store_chat_archived and "assistant-changed".
Result<ChatSummary> set_chat_archived(WorkspaceState& workspace,
                                      Guarded<RunningChats>& running_chats, runtime::AppHandle app,
                                      const std::string& chat_id,
                                      const std::optional<ProjectId>& project_id, bool archived);

// delete_chat: under the registry lock and assistant_lock, remove_chat; then aborts and removes
// the chat's entry only when it belongs to the same scope, and emits "assistant-changed".
Result<void> delete_chat(WorkspaceState& workspace, Guarded<RunningChats>& running_chats,
                         runtime::AppHandle app, const std::string& chat_id,
                         const std::optional<ProjectId>& project_id);

// delete_chat_message: remove_chat_message, then "assistant-changed" (also when no message had
// that id).
Result<void> delete_chat_message(WorkspaceState& workspace, runtime::AppHandle app,
                                 const std::string& chat_id,
                                 const std::optional<ProjectId>& project_id,
                                 const std::string& message_id);

}  // namespace quillet::commands
