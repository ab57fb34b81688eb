// One assistant reply in the background: the request is built from the stored chat, the endpoint
// or agent resolved at send time is asked under a time limit, and the outcome is stored only
// while the running-chat registry still names this reply, so a stop or a delete that took the
// registry first leaves nothing behind. The turn reports only through the database, the registry
// and events; it has no caller.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_target.h"
#include "base/guarded.h"
#include "chat/workspace_reference.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"

namespace quillet::commands {

inline constexpr std::string_view ENDPOINT_TIMED_OUT =
    "The AI request timed out after 90 seconds. No file changes were applied.";
inline constexpr std::string_view SAVE_FAILED_PREFIX = "Could not save the assistant response: ";

// Everything a turn owns. Settings changed after the send do not reach it; only the endpoint's
// key is read when the call starts.
struct ChatTurn {
    runtime::AppHandle app;
    std::string chat_id;
    std::optional<std::string> project_id;  // none for the global assistant
    std::string message_id;                 // the pending assistant message it fills
    IncludeOverview include_overview = IncludeOverview::No;
    std::vector<std::string> scope_project_ids;
    AiTarget target;
    std::shared_ptr<Guarded<runtime::RunningChats>> running_chats;
    std::shared_ptr<WorkspaceState> workspace;
    runtime::ChatTurnOptions options;
};

// The task body, spawned by the send. In order: builds the request on the blocking pool; asks
// the agent (its answer read for a project-actions block) or the endpoint, each under
// options.provider_limit; on the blocking pool, under the registry lock and only while the
// chat's entry names this message, stores the outcome with finish_assistant_response; then
// removes the entry when it still names this message, and emits "maintenance-error" (SAVE_
// FAILED_PREFIX + the error) and "assistant-changed" when storing failed, "assistant-changed"
// when it stored, nothing when nothing was stored. An aborted turn ends at its next suspension
// and does none of this. Run on the command runtime.
asio::awaitable<void> run_chat_turn(ChatTurn turn);

}  // namespace quillet::commands
