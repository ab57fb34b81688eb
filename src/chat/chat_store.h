// The chats of the assistant as the database keeps them: one scope per chat (a project, or the
// global assistant when project_id is NULL), a selected chat per scope, titles taken from the
// first user message, and the writes of sending, stopping, archiving and deleting. Every read of
// one chat matches its scope with `project_id IS ?`, so a chat id of another scope is not found.
// Writes run in immediate transactions; a pending message only ever changes through a statement
// that names status='pending'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "base/sqlite.h"
#include "records/chat.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr std::string_view CHAT_NOT_FOUND = "Conversation was not found in this assistant.";
inline constexpr std::string_view NEW_CHAT_TITLE = "New conversation";
inline constexpr std::string_view CHAT_ARCHIVED_FOR_SEND =
    "This conversation is archived. Restore it before sending another message.";
inline constexpr std::string_view RESPONSE_STILL_PENDING =
    "Wait for the current response or stop it first.";
inline constexpr std::string_view ATTACHED_CONTEXT_TOO_LARGE =
    "This conversation would exceed 512 KiB of attached context. Start a new chat or delete an "
    "older source message, then attach again. Nothing has been sent.";
inline constexpr std::string_view STOP_BEFORE_ARCHIVING =
    "Stop the current response before archiving or restoring this conversation.";
inline constexpr std::string_view STOP_BEFORE_DELETING_MESSAGE =
    "Stop the current response before deleting a message.";
inline constexpr std::string_view WRITE_A_MESSAGE_FIRST = "Write a message first.";
inline constexpr std::string_view PROMPT_TOO_LONG = "Enter text up to 20,000 bytes.";

// Largest prompt after trimming, and the attached context (metadata and evidence texts) one chat
// may hold; equal passes.
inline constexpr size_t MAX_CHAT_PROMPT_BYTES = 20'000;
inline constexpr int64_t MAX_ATTACHED_CONTEXT_BYTES = 524'288;
inline constexpr size_t TITLE_SCALARS = 64;

// The title of a chat whose first user message is `content`: the pieces between runs of Unicode
// White_Space joined by single spaces, cut to 64 scalar values with "…" after a longer text.
// Only white space gives the empty title. Any thread.
std::string chat_title(std::string_view content);

// The prompt as it is stored and sent: trimmed of Unicode White_Space at both ends. Fails with
// WRITE_A_MESSAGE_FIRST (nothing left) or PROMPT_TOO_LONG (more than 20,000 bytes after
// trimming, or a NUL anywhere). Any thread.
Result<std::string> check_chat_prompt(std::string_view prompt);

// The shared operations below take the connection of a caller that holds the database lock and
// run inside its transaction when it opened one. They fail with the engine's message unless
// told otherwise.

// The chat in its scope, or CHAT_NOT_FOUND.
Result<ChatSummary> load_chat_summary(sqlite::Connection& connection, std::string_view chat_id,
                                      const std::optional<std::string>& project_id);

// The chat with every message in insertion order, each with its sources and file actions.
// Fails also with CHAT_NOT_FOUND and with the JSON reader's message for stored sources that are
// not a list of source records.
Result<ChatView> load_chat_view(sqlite::Connection& connection, std::string_view chat_id,
                                const std::optional<std::string>& project_id);

// Every chat of the scope, archived ones included, most recently updated first (ties: the later
// inserted first).
Result<std::vector<ChatSummary>> query_chat_list(sqlite::Connection& connection,
                                                 const std::optional<std::string>& project_id);

// Makes the chat the selected chat of its scope.
Result<void> save_chat_selection(sqlite::Connection& connection, std::string_view chat_id,
                                 const std::optional<std::string>& project_id);

// Selects the scope's most recently updated chat that is not archived, or clears the scope's
// selection when there is none.
Result<void> select_latest_chat(sqlite::Connection& connection,
                                const std::optional<std::string>& project_id);

// Whether the scope has a selected chat of its own (archived or not).
Result<bool> chat_selected_in_scope(sqlite::Connection& connection,
                                    const std::optional<std::string>& project_id);

// Titles the chat after its first user message (NEW_CHAT_TITLE without one) and sets its
// updated_at to `updated_at`.
Result<void> title_chat_from_first_message(sqlite::Connection& connection, std::string_view chat_id,
                                           int64_t updated_at);

// The steps below take the database lock themselves. Blocking.

// Creates a selected, unarchived chat titled NEW_CHAT_TITLE. A project must load (load_project's
// sentence otherwise); a global chat needs no check.
Result<ChatSummary> insert_chat(WorkspaceState& workspace,
                                const std::optional<std::string>& project_id);

// Selects the chat (archived or not) and returns its view; updated_at is unchanged.
Result<ChatView> select_chat(WorkspaceState& workspace, std::string_view chat_id,
                             const std::optional<std::string>& project_id);

// The outcome of a stored send: the new pending assistant message and the chat as it now is.
struct SentMessage {
    std::string assistant_message_id;
    ChatView view;
};

// Stores the user message (complete, the given prompt) and an empty pending assistant message
// with one INSERT and one created_at, the attachments' row when metadata is given, the new title
// and updated_at, and the selection; all in one immediate transaction. Refuses with
// CHAT_NOT_FOUND, CHAT_ARCHIVED_FOR_SEND, RESPONSE_STILL_PENDING or ATTACHED_CONTEXT_TOO_LARGE
// (the chat's stored attachment texts plus, when evidence is attached, the new lists as compact
// JSON, over 524,288 bytes). Fails also with the database lock's sentence.
Result<SentMessage> store_sent_message(WorkspaceState& workspace, std::string_view chat_id,
                                       const std::optional<std::string>& project_id,
                                       std::string_view prompt,
                                       const std::vector<json::JsonValue>& evidence,
                                       const std::vector<SourceMetadata>& metadata);

// Marks the chat's pending message stopped and sets updated_at to now; a chat without one is
// left as it is. Returns the view. Fails with CHAT_NOT_FOUND or the database lock's sentence.
Result<ChatView> stop_chat_response(WorkspaceState& workspace, std::string_view chat_id,
                                    const std::optional<std::string>& project_id);

// Archives or restores the chat; archiving the selected chat selects the scope's latest other
// one, restoring in a scope without a selection selects it. Returns the summary read after the
// change. Refuses a pending chat with STOP_BEFORE_ARCHIVING. Takes assistant_lock, then the
// database lock ("poisoned lock: another task failed inside" or the database lock's sentence).
Result<ChatSummary> store_chat_archived(WorkspaceState& workspace, std::string_view chat_id,
                                        const std::optional<std::string>& project_id,
                                        bool archived);

// Deletes the chat with its messages, sources, file actions and selection row (a pending chat
// too); deleting the selected chat selects the scope's latest remaining one. The caller holds
// assistant_lock.
Result<void> remove_chat(WorkspaceState& workspace, std::string_view chat_id,
                         const std::optional<std::string>& project_id);

// Deletes one message of the chat with its sources and file actions and re-titles the chat
// without changing updated_at; an id that is no message of the chat deletes nothing. Refuses a
// pending chat with STOP_BEFORE_DELETING_MESSAGE. Takes assistant_lock, then the database lock,
// so that no file action of the message is being decided while it goes.
Result<void> remove_chat_message(WorkspaceState& workspace, std::string_view chat_id,
                                 const std::optional<std::string>& project_id,
                                 std::string_view message_id);

}  // namespace quillet
