// One assistant reply in the background: the request is built from the stored chat, the endpoint
// or agent resolved at send time is asked under a time limit, and the outcome is stored only
// while the running-chat registry still names this reply, so a stop or a delete that took the
// registry first leaves nothing behind. The turn reports only through the database, the registry
// and events; it has no caller.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_target.h"
#include "base/guarded.h"
#include "base/task_context.h"
#include "chat/workspace_reference.h"
#include "workspace/workspace_state.h"

namespace quillet {

// One assistant reply in progress.
struct RunningChat {
    std::string pending_message_id;         // the assistant message the reply will fill
    std::optional<std::string> project_id;  // absent for a chat of the global assistant
    TaskHandle task;                        // aborts the reply
};

// Chat id → the reply running in it; at most one per chat. Not persisted.
using RunningChats = std::map<std::string, RunningChat>;

// A send admits a new chat only while fewer replies than this are running.
inline constexpr size_t MAX_RUNNING_CHATS = 8;

// How a chat reply waits for its provider. The program keeps the defaults; tests shorten the
// limit and set the seams to hold a reply at a chosen moment.
struct ChatTurnOptions {
    // The agent run, or the whole endpoint exchange.
    std::chrono::steady_clock::duration provider_limit = std::chrono::seconds(90);
    // Called on the blocking pool just before the finishing step takes the registry lock, and
    // just after it released it. Never set in the program.
    std::function<void()> before_finish;
    std::function<void()> after_finish;
};

inline constexpr std::string_view ENDPOINT_TIMED_OUT =
    "The AI request timed out after 90 seconds. No file changes were applied.";
inline constexpr std::string_view SAVE_FAILED_PREFIX = "Could not save the assistant response: ";

// Everything a turn owns. Settings changed after the send do not reach it; only the endpoint's
// key is read when the call starts.
struct ChatTurn {
    TaskContext tasks;
    std::string chat_id;
    std::optional<std::string> project_id;  // none for the global assistant
    std::string message_id;                 // the pending assistant message it fills
    IncludeOverview include_overview = IncludeOverview::No;
    std::vector<std::string> scope_project_ids;
    AiTarget target;
    std::shared_ptr<Guarded<RunningChats>> running_chats;
    std::shared_ptr<WorkspaceState> workspace;
    ChatTurnOptions options;
};

// Starts the turn as a task of turn.tasks and returns its handle; the send registers it.
TaskHandle start_chat_turn(ChatTurn turn);

// The task body, spawned by start_chat_turn. In order: builds the request on the blocking pool;
// asks the agent (its answer read for a project-actions block) or the endpoint, each under
// options.provider_limit; on the blocking pool, under the registry lock and only while the
// chat's entry names this message, stores the outcome with finish_assistant_response; then
// removes the entry when it still names this message, and emits "maintenance-error" (SAVE_
// FAILED_PREFIX + the error) and "assistant-changed" when storing failed, "assistant-changed"
// when it stored, nothing when nothing was stored. An aborted turn ends at its next suspension
// and does none of this. Blocking steps and events go through turn.tasks.
asio::awaitable<void> run_chat_turn(ChatTurn turn);

}  // namespace quillet
