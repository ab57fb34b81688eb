// Reading, claiming and applying file actions. See file_actions.h.
#include "assistant/file_actions.h"

#include <optional>
#include <string>
#include <utility>

#include "workspace/project_file_access.h"
#include "workspace/project_rows.h"

namespace quillet {

namespace {

// Carries an action from "pending" to its outcome in stages: a claim committed in its own
// transaction, the file write for an approval, then an update that records how the write went.
// Both loaders share one column list and one row mapper, so the order of FILE_ACTION_COLUMNS and
// the mapper's indexes must change together. Functions given a connection leave locking to their
// caller, while those given the workspace take the database lock themselves.
const std::string& action_by_id_query() {
    static const std::string sql = "SELECT " + std::string(FILE_ACTION_COLUMNS) +
                                   " FROM chat_file_actions WHERE id=?1 AND project_id=?2 AND "
                                   "chat_id=?3";
    return sql;
}

// The rowid settles equal created_at values, so repeated loads list the actions in the same order.
const std::string& actions_of_message_query() {
    static const std::string sql = "SELECT " + std::string(FILE_ACTION_COLUMNS) +
                                   " FROM chat_file_actions WHERE message_id=?1 ORDER BY "
                                   "created_at,rowid";
    return sql;
}

// Steps 4 to 6 of a decision, inside the claim transaction: the action, its context, and the
// move out of "pending" that must change exactly one row.
Result<FileAction> claim_action(sqlite::Connection& connection, std::string_view project_id,
                                std::string_view chat_id, std::string_view action_id,
                                Decision decision) {
    // This copy is read before the update; its path, content and expected revision are what the
    // approved write later uses.
    FileAction action = TRY(load_file_action(connection, project_id, chat_id, action_id));
    TRY(check_action_context(connection, project_id, chat_id, action.message_id,
                             MessageRequirement::PendingOrComplete));
    std::string_view claimed = decision == Decision::Approve ? "applying" : "declined";
    // The status test has to sit in the SQL: load_file_action shows a stored "applying" as
    // "pending", so the loaded copy can't tell whether the action is already claimed.
    TRY(connection.run("UPDATE chat_file_actions SET status=?2 WHERE id=?1 AND status='pending'",
                       action_id, claimed));
    // Counts the rows of the update just run, so no other statement may come between. Of two
    // approvals of one action, the first changes 1 row and goes on; the second changes 0 and is
    // refused.
    if (connection.changes() != 1)
        return fail(std::string(FILE_ACTION_ALREADY_DECIDED));
    return action;
}

// Records the write's outcome, only while the row is still "applying" (start-up may have turned
// it into "failed" if the program ended meanwhile, and nothing else moves it).
Result<void> finish_action(WorkspaceState& workspace, std::string_view action_id,
                           const Result<FileContent>& written) {
    std::optional<std::string> error;
    if (!written)
        error = written.error();
    DatabaseGuard database = TRY(lock_database(workspace));
    // Matching no row is not an error here; the caller's reload then returns whatever the row
    // holds.
    return database->run(
        "UPDATE chat_file_actions SET status=?2,error=?3 WHERE id=?1 AND status='applying'",
        action_id, std::string_view(written ? "applied" : "failed"), error);
}

}  // namespace

Result<FileAction> map_file_action_row(const sqlite::Statement& row) {
    FileAction action;
    // Indexes are positions in FILE_ACTION_COLUMNS counted from 0: status is the sixth name, hence
    // 5, and content follows at 6.
    action.status = TRY(row.text_at(5));
    if (action.status == "applying")
        action.status = "pending";
    action.id = TRY(row.text_at(0));
    action.project_id = TRY(row.text_at(1));
    action.chat_id = TRY(row.text_at(2));
    action.message_id = TRY(row.text_at(3));
    action.path = TRY(row.text_at(4));
    action.content = TRY(row.text_at(6));
    action.before_content = TRY(row.optional_text_at(7));
    action.expected_revision = TRY(row.optional_text_at(8));
    action.reason = TRY(row.text_at(9));
    action.error = TRY(row.optional_text_at(10));
    action.created_at = TRY(row.int64_at(11));
    return action;
}

Result<std::vector<FileAction>> load_message_file_actions(sqlite::Connection& connection,
                                                          std::string_view message_id) {
    auto statement = TRY(connection.prepare(actions_of_message_query()));
    TRY(statement.bind(1, message_id));
    std::vector<FileAction> actions;
    // One unreadable row fails the whole load instead of giving a partial list; a message without
    // actions gives an empty list.
    while (TRY(statement.step()))
        actions.push_back(TRY(map_file_action_row(statement)));
    return actions;
}

Result<FileAction> load_file_action(sqlite::Connection& connection, std::string_view project_id,
                                    std::string_view chat_id, std::string_view action_id) {
    auto statement = TRY(connection.prepare(action_by_id_query()));
    // Bound in the order of the query's ?1, ?2, ?3, which puts the action id first, unlike this
    // function's parameters.
    TRY(statement.bind_all(action_id, project_id, chat_id));
    if (!TRY(statement.step()))
        return fail(std::string(FILE_ACTION_NOT_FOUND));
    return map_file_action_row(statement);
}

Result<void> check_action_context(sqlite::Connection& connection, std::string_view project_id,
                                  std::string_view chat_id, std::string_view message_id,
                                  MessageRequirement requirement) {
    {
        auto chat =
            TRY(connection.prepare("SELECT archived FROM chats WHERE id=?1 AND "
                                   "project_id=?2"));
        TRY(chat.bind_all(chat_id, project_id));
        // No chat is refused below, as a message that is not attached.
        if (TRY(chat.step()) && TRY(chat.int64_at(0)) != 0)
            return fail(std::string(FILE_ACTION_CHAT_ARCHIVED));
    }
    // The join checks the project again, because the archive check above lets a chat with no
    // matching row pass.
    auto message = TRY(connection.prepare(
        "SELECT m.status FROM chat_messages m JOIN chats c ON c.id=m.chat_id WHERE m.id=?1 AND "
        "m.chat_id=?2 AND c.project_id=?3 AND m.role='assistant'"));
    TRY(message.bind_all(message_id, chat_id, project_id));
    std::optional<std::string> status;
    if (TRY(message.step()))
        status = TRY(message.text_at(0));
    // Without a row the status stays empty and equals neither text, so a missing message is
    // refused together with a wrong status.
    bool accepted = status == "pending" ||
                    (status == "complete" && requirement == MessageRequirement::PendingOrComplete);
    if (!accepted)
        return fail(std::string(FILE_ACTION_NOT_ATTACHED));
    return {};
}

Result<FileAction> apply_file_action(WorkspaceState& workspace, std::string_view project_id,
                                     std::string_view chat_id, std::string_view action_id,
                                     Decision decision, const WriteSeams* seams) {
    TRY(load_project(workspace, project_id));
    FileAction action;
    {
        // Declared after the guard, the transaction ends (rolled back unless committed) while
        // the lock is still held.
        DatabaseGuard database = TRY(lock_database(workspace));
        // An immediate transaction takes SQLite's write lock at its start, so no other connection
        // can change the row between the claim's reads and its update.
        auto transaction =
            TRY(sqlite::Transaction::begin(database.db(), sqlite::TransactionMode::Immediate));
        // A refusal returns before the commit, so the transaction is rolled back.
        action = TRY(claim_action(database.db(), project_id, chat_id, action_id, decision));
        TRY(transaction.commit());
    }
    // A declined action is already final once the claim commits.
    if (decision == Decision::Approve) {
        // No database lock while the file is written: other commands keep using the database.
        Result<FileContent> written = write_project_file_with_parents(
            workspace, project_id, action.path, action.content, action.expected_revision, seams);
        // The write's result is handed over unopened, so a failed write is stored on the row
        // instead of ending this call.
        TRY(finish_action(workspace, action_id, written));
    }
    // Reloads because `action` still holds the values from before the claim.
    DatabaseGuard database = TRY(lock_database(workspace));
    return load_file_action(database.db(), project_id, chat_id, action_id);
}

Result<FileAction> decide_file_action(WorkspaceState& workspace, std::string_view project_id,
                                      std::string_view chat_id, std::string_view action_id,
                                      Decision decision, const WriteSeams* seams) {
    // Held through the file write too, and taken before any database lock.
    PoisonGuard assistant = TRY(lock_assistant(workspace));
    return apply_file_action(workspace, project_id, chat_id, action_id, decision, seams);
}

}  // namespace quillet
