// The request of one chat turn: the ordered message list handed to the endpoint or to a
// command-line agent. Built fresh for every turn from what the workspace holds at that moment:
// the system prompt, the workspace reference, the chat's attached sources and the history up to
// the pending reply. Nothing is written; a long chat loses its oldest parts, never half a message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "chat/workspace_reference.h"
#include "workspace/workspace_state.h"

namespace quillet {

// The messages, each {"content": text, "role": "system" | "user" | "assistant"}: the system
// prompt; the workspace reference (of `project_id`, or of the global assistant when none, with
// `overview` and `scope_project_ids` passed on); the attached-sources message when the chat has
// stored attachments; then the history oldest first, ending with the message that started the
// turn. Fails with REQUEST_NO_LONGER_PENDING when `pending_message_id` is not the chat's pending
// message or no history message fits; with the sentence of the database lock, of the history
// or sources readers, of the workspace reference or of load_assistant_access (a project's
// unreadable access mode is never replaced by a default). The database lock is taken twice,
// only for the chat's own reads. The caller holds no lock. Blocking.
Result<std::vector<json::JsonValue>> build_chat_request(
    WorkspaceState& workspace, std::string_view chat_id, std::string_view pending_message_id,
    const std::optional<std::string>& project_id, IncludeOverview overview,
    const std::vector<std::string>& scope_project_ids);

}  // namespace quillet
