// The chat tables: summaries, views, selection, titles and the writes of the chat commands. See
// chat_store.h.
#include "chat/chat_store.h"

#include <optional>

#include "assistant/file_actions.h"
#include "base/clock.h"
#include "base/json_codec.h"
#include "base/text.h"
#include "workspace/project_rows.h"

namespace quillet {

namespace {

// Carries out the chat commands as short steps over one locked connection. Writes on an existing
// chat start with open_chat_write, test the summary it read, change rows and, where a result is
// returned, read it back before the commit; insert_chat opens its own transaction because there is
// no chat to read yet. The summary is read inside the immediate transaction, so a refusal based on
// it still holds when the rows change. Leaving through TRY or fail before the commit undoes the
// whole step. The columns of this query are read by position in map_chat_summary_row, so the two
// change together.
constexpr std::string_view SUMMARY_QUERY =
    "SELECT c.id,c.project_id,c.title,c.updated_at,\n"
    "    EXISTS(SELECT 1 FROM chat_messages WHERE chat_id=c.id AND status='pending'),\n"
    "    c.archived,\n"
    "    EXISTS(SELECT 1 FROM chat_selection s WHERE s.scope=COALESCE(c.project_id,'') AND "
    "s.chat_id=c.id)\n"
    "    FROM chats c";

Result<ChatSummary> map_chat_summary_row(const sqlite::Statement& row) {
    ChatSummary summary;
    summary.id = TRY(row.text_at(0));
    summary.project_id = TRY(row.optional_text_at(1));
    summary.title = TRY(row.text_at(2));
    summary.updated_at = TRY(row.int64_at(3));
    // Columns 4 and 6 are EXISTS results, which are 0 or 1 and never NULL, so comparing with zero
    // is enough.
    summary.pending = row.column_int64(4) != 0;
    summary.archived = row.column_int64(5) != 0;
    summary.active = row.column_int64(6) != 0;
    return summary;
}

// Runs the statement to its end and returns how many rows it changed.
Result<int64_t> run_counting(sqlite::Connection& connection, std::string_view sql,
                             std::string_view first, std::string_view second) {
    TRY(connection.run(sql, first, second));
    // Read straight after the statement, since another write on the same connection would replace
    // the count.
    return connection.changes();
}

// Whether a write of one chat takes assistant_lock first; the others run without it or inside
// their caller's hold of it.
enum class TakeAssistantLock {
    No,
    Yes,
};

// The opening every write of one chat shares: the locks in lock order (assistant_lock when taken
// here, then the database lock), an immediate transaction, and the chat's summary read inside it.
// The members go in reverse order: the transaction (rolled back unless committed), then the
// database lock, then assistant_lock.
struct ChatWrite {
    std::optional<PoisonGuard> assistant;
    DatabaseGuard database;
    // Declared after the guard so that a rollback finishes while the database lock is still held.
    // In the opposite order another thread could get the connection with this transaction still
    // open.
    sqlite::Transaction transaction;
    // The chat as it was before the write. It is not refreshed, and remove_chat relies on that to
    // know whether the deleted chat was the selected one.
    ChatSummary chat;

    sqlite::Connection& connection() { return database.db(); }
};

// Fails with the lock's sentence, the engine's message, or CHAT_NOT_FOUND.
Result<ChatWrite> open_chat_write(WorkspaceState& workspace, std::string_view chat_id,
                                  const std::optional<std::string>& project_id,
                                  TakeAssistantLock take_assistant_lock) {
    // Declared in the same order as the members of ChatWrite, so a failure halfway through also
    // releases in reverse: transaction, database lock, assistant_lock.
    std::optional<PoisonGuard> assistant;
    if (take_assistant_lock == TakeAssistantLock::Yes)
        assistant.emplace(TRY(lock_assistant(workspace)));
    auto database = TRY(lock_database(workspace));
    auto transaction =
        TRY(sqlite::Transaction::begin(database.db(), sqlite::TransactionMode::Immediate));
    // A chat id of another scope fails here, before the caller has changed a row.
    ChatSummary chat = TRY(load_chat_summary(database.db(), chat_id, project_id));
    // The locks and the open transaction pass to the caller and last as long as its ChatWrite.
    return ChatWrite{std::move(assistant), std::move(database), std::move(transaction),
                     std::move(chat)};
}

}  // namespace

std::string chat_title(std::string_view content) {
    std::string joined;
    for (std::string_view piece : split_unicode_whitespace(content)) {
        // The space goes in front of later pieces only, so the title neither starts nor ends with
        // one: "  Fix\n\nthe  bug " becomes "Fix the bug".
        if (!joined.empty())
            joined += ' ';
        joined += piece;
    }
    // Counted after joining, so long runs of white space do not use up the limit.
    std::string_view head = utf8_first_scalars(joined, TITLE_SCALARS);
    // The head is a prefix of the joined text, so equal byte sizes mean nothing was cut. A text of
    // 64 letters is returned as it is; one of 65 becomes its first 64 and the ellipsis, 65 scalar
    // values in all.
    if (head.size() == joined.size())
        return joined;
    return std::string(head) + "\xE2\x80\xA6";
}

Result<std::string> check_chat_prompt(std::string_view prompt) {
    std::string_view trimmed = trim_unicode_whitespace(prompt);
    if (trimmed.empty())
        return fail(std::string(WRITE_A_MESSAGE_FIRST));
    // The limit counts bytes of the trimmed text, not characters: 20,000 letters "a" between
    // spaces pass, while 10,001 letters of two bytes each (20,002 bytes) fail. A prompt that is
    // just a NUL is not empty after trimming, so it gets this sentence and not the one above.
    if (trimmed.size() > MAX_CHAT_PROMPT_BYTES || prompt.find('\0') != std::string_view::npos)
        return fail(std::string(PROMPT_TOO_LONG));
    return std::string(trimmed);
}

Result<ChatSummary> load_chat_summary(sqlite::Connection& connection, std::string_view chat_id,
                                      const std::optional<std::string>& project_id) {
    // IS matches NULL with NULL, where = would give NULL and no global chat would ever be found.
    // The text is built once and shared by later calls.
    static const std::string sql =
        std::string(SUMMARY_QUERY) + " WHERE c.id=?1 AND c.project_id IS ?2";
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(chat_id, project_id));
    if (!TRY(statement.step()))
        return fail(std::string(CHAT_NOT_FOUND));
    return map_chat_summary_row(statement);
}

Result<ChatView> load_chat_view(sqlite::Connection& connection, std::string_view chat_id,
                                const std::optional<std::string>& project_id) {
    ChatView view;
    view.chat = TRY(load_chat_summary(connection, chat_id, project_id));
    {
        // Ordered by rowid because a user message and its reply are stored with the same
        // created_at, which could not tell them apart. The block ends this statement before the
        // queries per message below use the connection.
        auto statement = TRY(connection.prepare(
            "SELECT id,role,content,status,created_at FROM chat_messages WHERE chat_id=?1 ORDER "
            "BY rowid"));
        TRY(statement.bind_all(chat_id));
        while (TRY(statement.step())) {
            ChatMessage message;
            message.id = TRY(statement.text_at(0));
            message.role = TRY(statement.text_at(1));
            message.content = TRY(statement.text_at(2));
            message.status = TRY(statement.text_at(3));
            message.created_at = TRY(statement.int64_at(4));
            view.messages.push_back(std::move(message));
        }
    }
    for (ChatMessage& message : view.messages) {
        std::optional<std::string> metadata = TRY(connection.query_text(
            "SELECT metadata FROM chat_message_sources WHERE message_id=?1", message.id));
        // A message without a sources row keeps its default sources; one unreadable stored list
        // fails the whole view.
        if (metadata)
            message.sources = TRY(parse_source_metadata_list_json(*metadata));
        message.actions = TRY(load_message_file_actions(connection, message.id));
    }
    return view;
}

Result<std::vector<ChatSummary>> query_chat_list(sqlite::Connection& connection,
                                                 const std::optional<std::string>& project_id) {
    // SUMMARY_QUERY has no parameters of its own, so the conditions added to it number theirs from
    // ?1.
    static const std::string sql = std::string(SUMMARY_QUERY) +
                                   " WHERE c.project_id IS ?1\n"
                                   "             ORDER BY c.updated_at DESC,c.rowid DESC";
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(project_id));
    std::vector<ChatSummary> chats;
    while (TRY(statement.step()))
        chats.push_back(TRY(map_chat_summary_row(statement)));
    return chats;
}

Result<void> save_chat_selection(sqlite::Connection& connection, std::string_view chat_id,
                                 const std::optional<std::string>& project_id) {
    // The global scope is stored as '' because NULLs do not conflict with each other in a unique
    // key: with NULL each save would add a row instead of replacing the scope's one. The pair is
    // stored unchecked, so callers must first know that the chat belongs to the scope.
    return connection.run(
        "INSERT INTO chat_selection(scope,chat_id) VALUES(COALESCE(?1,''),?2)\n"
        "         ON CONFLICT(scope) DO UPDATE SET chat_id=excluded.chat_id",
        project_id, chat_id);
}

Result<void> select_latest_chat(sqlite::Connection& connection,
                                const std::optional<std::string>& project_id) {
    std::optional<std::string> latest = TRY(connection.query_text(
        "SELECT id FROM chats WHERE project_id IS ?1 AND archived=0 ORDER BY updated_at "
        "DESC,rowid DESC LIMIT 1",
        project_id));
    if (latest)
        return save_chat_selection(connection, *latest, project_id);
    // Changes nothing when the scope has no selection row.
    return connection.run("DELETE FROM chat_selection WHERE scope=COALESCE(?1,'')", project_id);
}

Result<bool> chat_selected_in_scope(sqlite::Connection& connection,
                                    const std::optional<std::string>& project_id) {
    // The join makes a selection count only if its chat exists and belongs to the same scope. The
    // scope key needs COALESCE, while chats.project_id keeps its NULL and needs IS.
    int64_t selected = TRY(connection.query_int64(
        "SELECT EXISTS(SELECT 1 FROM chat_selection s JOIN chats c ON c.id=s.chat_id WHERE "
        "s.scope=COALESCE(?1,'') AND c.project_id IS ?1)",
        project_id));
    return selected != 0;
}

Result<void> title_chat_from_first_message(sqlite::Connection& connection, std::string_view chat_id,
                                           int64_t updated_at) {
    // The earliest user message still stored, so deleting the first one hands the title to the
    // next.
    std::optional<std::string> first = TRY(connection.query_text(
        "SELECT content FROM chat_messages WHERE chat_id=?1 AND role='user' ORDER BY rowid "
        "LIMIT 1",
        chat_id));
    // A first message of white space alone gives an empty title, not NEW_CHAT_TITLE, which stands
    // only for a chat without user messages.
    std::string title = first ? chat_title(*first) : std::string(NEW_CHAT_TITLE);
    return connection.run("UPDATE chats SET title=?2,updated_at=?3 WHERE id=?1", chat_id, title,
                          updated_at);
}

Result<ChatSummary> insert_chat(WorkspaceState& workspace,
                                const std::optional<std::string>& project_id) {
    // A project that does not load ends the call before this function takes the database lock or
    // writes a row.
    if (project_id)
        TRY(load_project(workspace, *project_id));
    std::string id = new_record_id();
    auto database = TRY(lock_database(workspace));
    auto transaction =
        TRY(sqlite::Transaction::begin(database.db(), sqlite::TransactionMode::Immediate));
    // The title is spelled out here and must stay equal to NEW_CHAT_TITLE, which a chat gets back
    // when its last user message is deleted.
    TRY(database->run(
        "INSERT INTO chats(id,project_id,title,updated_at) VALUES(?1,?2,'New conversation',?3)", id,
        project_id, now_millis()));
    TRY(save_chat_selection(database.db(), id, project_id));
    // Read after the selection is saved, so the returned summary is already active.
    ChatSummary summary = TRY(load_chat_summary(database.db(), id, project_id));
    TRY(transaction.commit());
    return summary;
}

Result<ChatView> select_chat(WorkspaceState& workspace, std::string_view chat_id,
                             const std::optional<std::string>& project_id) {
    ChatWrite write = TRY(open_chat_write(workspace, chat_id, project_id, TakeAssistantLock::No));
    TRY(save_chat_selection(write.connection(), chat_id, project_id));
    // Read after the selection is saved, so the view shows the chat as active.
    ChatView view = TRY(load_chat_view(write.connection(), chat_id, project_id));
    TRY(write.transaction.commit());
    return view;
}

Result<SentMessage> store_sent_message(WorkspaceState& workspace, std::string_view chat_id,
                                       const std::optional<std::string>& project_id,
                                       std::string_view prompt,
                                       const std::vector<json::JsonValue>& evidence,
                                       const std::vector<SourceMetadata>& metadata) {
    ChatWrite write = TRY(open_chat_write(workspace, chat_id, project_id, TakeAssistantLock::No));
    sqlite::Connection& connection = write.connection();
    const ChatSummary& chat = write.chat;
    if (chat.archived)
        return fail(std::string(CHAT_ARCHIVED_FOR_SEND));
    if (chat.pending)
        return fail(std::string(RESPONSE_STILL_PENDING));
    // The casts make length() count bytes; on text it counts characters and would understate
    // anything outside ASCII. SUM over no rows is NULL, hence the outer COALESCE to 0.
    int64_t attached = TRY(connection.query_int64(
        "SELECT COALESCE(SUM(length(CAST(s.evidence AS BLOB))+length(CAST(s.metadata AS "
        "BLOB))),0) FROM chat_message_sources s JOIN chat_messages m ON m.id=s.message_id WHERE "
        "m.chat_id=?1",
        chat_id));
    // Written once, so the texts measured against the limit are the very ones stored below.
    std::string evidence_text = json::write_json(evidence);
    std::string metadata_text = serialize_source_metadata_list(metadata);
    if (!evidence.empty())
        attached += static_cast<int64_t>(evidence_text.size() + metadata_text.size());
    // With 524,000 bytes stored, 288 more reach the limit exactly and pass, and 289 are refused.
    // Nothing has been inserted at this point.
    if (attached > MAX_ATTACHED_CONTEXT_BYTES)
        return fail(std::string(ATTACHED_CONTEXT_TOO_LARGE));

    int64_t now = now_millis();
    std::string user_id = new_record_id();
    std::string assistant_id = new_record_id();
    // The user row comes first in the VALUES list and so gets the lower rowid, which is what
    // places the question before its reply in views.
    TRY(connection.run(
        "INSERT INTO chat_messages(id,chat_id,role,content,status,created_at)\n"
        "         VALUES(?1,?2,'user',?3,'complete',?5),(?4,?2,'assistant','','pending',?5)",
        user_id, chat_id, prompt, assistant_id, now));
    if (!metadata.empty()) {
        TRY(connection.run(
            "INSERT INTO chat_message_sources(message_id,metadata,evidence) VALUES(?1,?2,?3)",
            user_id, metadata_text, evidence_text));
    }
    // Must follow the insert, so that in a new chat the message just stored supplies the title.
    TRY(title_chat_from_first_message(connection, chat_id, now));
    TRY(save_chat_selection(connection, chat_id, project_id));
    ChatView view = TRY(load_chat_view(connection, chat_id, project_id));
    TRY(write.transaction.commit());
    return SentMessage{std::move(assistant_id), std::move(view)};
}

Result<ChatView> stop_chat_response(WorkspaceState& workspace, std::string_view chat_id,
                                    const std::optional<std::string>& project_id) {
    ChatWrite write = TRY(open_chat_write(workspace, chat_id, project_id, TakeAssistantLock::No));
    sqlite::Connection& connection = write.connection();
    // Without a pending reply updated_at stays too, so the chat keeps its place in the list.
    if (write.chat.pending) {
        // Only the status changes; whatever content the reply row holds is kept.
        TRY(connection.run(
            "UPDATE chat_messages SET status='stopped' WHERE chat_id=?1 AND status='pending'",
            chat_id));
        TRY(connection.run("UPDATE chats SET updated_at=?2 WHERE id=?1", chat_id, now_millis()));
    }
    ChatView view = TRY(load_chat_view(connection, chat_id, project_id));
    TRY(write.transaction.commit());
    return view;
}

Result<ChatSummary> store_chat_archived(WorkspaceState& workspace, std::string_view chat_id,
                                        const std::optional<std::string>& project_id,
                                        bool archived) {
    ChatWrite write = TRY(open_chat_write(workspace, chat_id, project_id, TakeAssistantLock::Yes));
    sqlite::Connection& connection = write.connection();
    if (write.chat.pending)
        return fail(std::string(STOP_BEFORE_ARCHIVING));
    // updated_at is left alone, so archiving or restoring does not move the chat in the list.
    TRY(connection.run("UPDATE chats SET archived=?2 WHERE id=?1", chat_id,
                       int64_t{archived ? 1 : 0}));
    // Runs after the update above, because select_latest_chat skips archived chats and could
    // otherwise pick this one again. Archiving selected chat A beside an unarchived B moves the
    // selection to B.
    if (archived && write.chat.active)
        TRY(select_latest_chat(connection, project_id));
    // An existing selection is kept even if its chat is archived; restoring fills only an empty
    // scope.
    if (!archived && !TRY(chat_selected_in_scope(connection, project_id)))
        TRY(save_chat_selection(connection, chat_id, project_id));
    // Read again because the summary in write predates both the archived flag and a possible
    // change of selection.
    ChatSummary changed = TRY(load_chat_summary(connection, chat_id, project_id));
    TRY(write.transaction.commit());
    return changed;
}

Result<void> remove_chat(WorkspaceState& workspace, std::string_view chat_id,
                         const std::optional<std::string>& project_id) {
    // The caller already holds assistant_lock, so taking it here would lock it twice on one
    // thread.
    ChatWrite write = TRY(open_chat_write(workspace, chat_id, project_id, TakeAssistantLock::No));
    sqlite::Connection& connection = write.connection();
    TRY(connection.run("DELETE FROM chats WHERE id=?1 AND project_id IS ?2", chat_id, project_id));
    // The flag was read before the delete; afterwards the chat's row is gone and could not tell.
    if (write.chat.active)
        TRY(select_latest_chat(connection, project_id));
    return write.transaction.commit();
}

Result<void> remove_chat_message(WorkspaceState& workspace, std::string_view chat_id,
                                 const std::optional<std::string>& project_id,
                                 std::string_view message_id) {
    ChatWrite write = TRY(open_chat_write(workspace, chat_id, project_id, TakeAssistantLock::Yes));
    sqlite::Connection& connection = write.connection();
    if (write.chat.pending)
        return fail(std::string(STOP_BEFORE_DELETING_MESSAGE));
    // The count is 1 only when the id named a message of this chat; otherwise the title stays as
    // it is. Passing the old updated_at keeps the chat's place in the list.
    if (TRY(run_counting(connection, "DELETE FROM chat_messages WHERE chat_id=?1 AND id=?2",
                         chat_id, message_id)) == 1)
        TRY(title_chat_from_first_message(connection, chat_id, write.chat.updated_at));
    // Also reached when nothing was deleted, so an unknown message id counts as success.
    return write.transaction.commit();
}

}  // namespace quillet
