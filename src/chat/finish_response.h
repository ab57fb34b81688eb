// Turning the outcome of a chat turn into stored state: the pending assistant message becomes
// complete with the reply text or failed with a sentence, and each proposed write of a project
// chat first becomes a file action row, applied at once when the project's access mode allows it.
// A write below a ".git" folder is never applied at once, whatever the mode.
// The message leaves "pending" only through the update guarded by status='pending', so a stopped,
// deleted or already finished message is never overwritten.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/sqlite.h"
#include "chat/proposed_writes.h"
#include "workspace/workspace_state.h"

namespace quillet {

// What a chat turn ended with: its reply, or the one sentence of its failure.
using TurnOutcome = Result<ParsedReply>;

// Whether finishing found the message still pending and stored its final status.
enum class FinishResult { Stored, NotPending };

inline constexpr std::string_view WRITES_NEED_PROJECT = "Open a project to request file writes.";
inline constexpr std::string_view FILE_ACTIONS_ALREADY_PREPARED =
    "File changes for this assistant response were already prepared.";
inline constexpr std::string_view PREVIEW_BUDGET_EXCEEDED =
    "The proposed changes and their before/after previews exceed 1 MiB. Ask to change fewer or "
    "smaller files; nothing was written.";
// The stored text of a reply whose writes came without any text of its own.
inline constexpr std::string_view FILE_CHANGES_TEXT =
    "The assistant requested the following file changes.";

// The sum over all writes of the bytes of path, proposed content and current content that a
// reply may show as previews; equal passes.
inline constexpr uint64_t PREVIEW_BUDGET_BYTES = 1'048'576;

// Test seam: called after the rows are committed and before the first self-approved write, so a
// test can change a target after it was read. Never set in the program.
struct FinishSeams {
    std::function<void()> before_apply;
};

// Whether `message_id` is a pending assistant message of chat `chat_id` whose chat belongs to
// `project_id` (a global chat when absent). Fails with the engine's message. The caller holds the
// database lock.
Result<bool> is_message_pending(sqlite::Connection& connection, std::string_view chat_id,
                                std::string_view message_id,
                                const std::optional<std::string>& project_id);

// The number of file actions of the message. Fails with the engine's message. The caller holds
// the database lock.
Result<int64_t> count_message_file_actions(sqlite::Connection& connection,
                                           std::string_view message_id);

// Finishes the pending message. A message that is no longer pending gives NotPending and changes
// nothing. Otherwise the message is stored "failed" with the turn's sentence, "complete" with a
// reply without writes (its text unchanged), "failed" with WRITES_NEED_PROJECT for writes in a
// global chat, or, for writes in a project chat, after the writes were validated again and
// recorded: "complete" with the reply text (FILE_CHANGES_TEXT when blank), or "failed" with the
// first failure of the preparation (the validation's sentence, the assistant lock's, the access
// mode's, check_action_context's, FILE_ACTIONS_ALREADY_PREPARED, check_write_target's, the
// system text of the target's attributes, read_file's, PREVIEW_BUDGET_EXCEEDED, the
// engine's, or apply_file_action's). Rows are inserted together in one immediate transaction;
// rows committed and actions applied before a later failure stay. A write that fails while it is
// applied is recorded in its row and does not fail the reply. Fails (the message stays pending)
// only when the database cannot be read or the final status cannot be written: the database
// lock's sentence or the engine's message. The caller holds assistant_lock and the database lock
// neither. Blocking.
Result<FinishResult> finish_assistant_response(WorkspaceState& workspace, std::string_view chat_id,
                                               std::string_view message_id,
                                               const std::optional<std::string>& project_id,
                                               TurnOutcome outcome,
                                               const FinishSeams* seams = nullptr);

}  // namespace quillet
