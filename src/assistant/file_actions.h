// File actions: the proposed writes of assistant replies, one row of `chat_file_actions` each,
// and the one operation that claims a pending action and either declines it or writes the file
// with a revision check. The claim is one immediate transaction; the file is written with no
// database lock held, and the final status update is guarded by "applying", so a row decided or
// reset at start-up in between is never overwritten. Readers never see "applying": it is shown
// as "pending".
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/sqlite.h"
#include "records/chat.h"
#include "workspace/project_files.h"
#include "workspace/workspace_state.h"

namespace quillet {

// The columns every read of file actions selects, in the order map_file_action_row reads them.
inline constexpr std::string_view FILE_ACTION_COLUMNS =
    "id,project_id,chat_id,message_id,path,status,content,before_content,expected_revision,"
    "reason,error,created_at";

inline constexpr std::string_view FILE_ACTION_NOT_FOUND =
    "This file action was not found in the current project and chat.";
inline constexpr std::string_view FILE_ACTION_CHAT_ARCHIVED =
    "This conversation is archived. Restore it before deciding or preparing file changes.";
inline constexpr std::string_view FILE_ACTION_NOT_ATTACHED =
    "This file action is not attached to an active assistant response in this project and chat.";
inline constexpr std::string_view FILE_ACTION_ALREADY_DECIDED =
    "This file action was already decided or is being applied. Refresh the conversation to see "
    "its result.";

// Which assistant messages may carry an action that is claimed: a decision accepts a finished
// reply as well, the recording of a reply that is being finished requires it still pending.
enum class MessageRequirement { PendingOrComplete, Pending };

// What the user (or an access mode that lets a write through) decided.
enum class Decision { Approve, Decline };

// The current row of a statement that selected FILE_ACTION_COLUMNS. A stored "applying" reads
// as "pending". Fails with the wrapper's sentence when a column holds another storage class than
// its field (an optional text also takes NULL).
Result<FileAction> map_file_action_row(const sqlite::Statement& row);

// Every action of the message, ordered by created_at, then insertion. The caller holds the
// database lock (and may be inside its own transaction). Fails with the engine's message or
// map_file_action_row's.
Result<std::vector<FileAction>> load_message_file_actions(sqlite::Connection& connection,
                                                          std::string_view message_id);

// The action with this id in this project and chat, or FILE_ACTION_NOT_FOUND, or the engine's
// message. The caller holds the database lock.
Result<FileAction> load_file_action(sqlite::Connection& connection, std::string_view project_id,
                                    std::string_view chat_id, std::string_view action_id);

// Succeeds when the chat of this project is not archived and the message is an assistant
// message of that chat whose status `requirement` accepts. Fails with FILE_ACTION_CHAT_ARCHIVED,
// FILE_ACTION_NOT_ATTACHED (no such message, another role, chat or project, or "stopped",
// "failed", or "complete" when pending is required) or the engine's message. A chat of the
// global assistant never matches a project. The caller holds the database lock.
Result<void> check_action_context(sqlite::Connection& connection, std::string_view project_id,
                                  std::string_view chat_id, std::string_view message_id,
                                  MessageRequirement requirement);

// Claims the pending action and carries out the decision; returns the action as stored
// afterwards ("applied", "declined", or "failed" with the write's sentence as its error: a write
// that fails is not a failure of this operation). Refusals, which change nothing: load_project's
// sentence, FILE_ACTION_NOT_FOUND, FILE_ACTION_CHAT_ARCHIVED, FILE_ACTION_NOT_ATTACHED,
// FILE_ACTION_ALREADY_DECIDED, "Database lock failed. Restart the app." or the engine's message.
// A failure of the final update or of the reload leaves "applying", which the next start turns
// into "failed". The caller holds assistant_lock and no database lock. `seams` reach the file
// write (tests only). Blocking.
Result<FileAction> apply_file_action(WorkspaceState& workspace, std::string_view project_id,
                                     std::string_view chat_id, std::string_view action_id,
                                     Decision decision, const WriteSeams* seams = nullptr);

// apply_file_action under assistant_lock ("poisoned lock: another task failed inside"), so two
// decisions never interleave. The caller holds no lock. Blocking.
Result<FileAction> decide_file_action(WorkspaceState& workspace, std::string_view project_id,
                                      std::string_view chat_id, std::string_view action_id,
                                      Decision decision, const WriteSeams* seams = nullptr);

}  // namespace quillet
