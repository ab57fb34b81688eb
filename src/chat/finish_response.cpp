// Finishing a reply. The preparation of file actions holds assistant_lock from reading the access
// mode to the last self-approved write, so neither a mode change nor a user's decision can slip in
// between; the database lock is only taken in short holds and never while a file is read or
// written.
#include "chat/finish_response.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "assistant/access_modes.h"
#include "assistant/ai_exclusion.h"
#include "assistant/ai_exclusion_services.h"
#include "assistant/file_actions.h"
#include "assistant/load_ai_exclusions.h"
#include "base/clock.h"
#include "base/text.h"
#include "inspector/inspector_privacy.h"
#include "workspace/project_file_access.h"
#include "workspace/project_io.h"

namespace quillet {

namespace {

constexpr std::string_view STATUS_COMPLETE = "complete";
constexpr std::string_view STATUS_FAILED = "failed";

constexpr std::string_view RULES_UNCHECKED = "Exclusion rules could not be checked: ";
// Each of these reasons is stored in the row of the write. The first two come with a change that
// waits for the user, the last two with one that is applied at once.
constexpr std::string_view READ_ONLY_REASON =
    "Read only access: approve this exact file change once.";
constexpr std::string_view CREDENTIALS_REASON =
    "Possible credentials in this file require approval for this exact change.";
constexpr std::string_view WRITE_REASON =
    "Allow write access permits changes to ordinary project files.";
constexpr std::string_view FULL_REASON = "Full access permits file changes inside this project.";

// The status can be a view because it refers to one of the two constants above; the content is
// owned, since the outcome it comes from is consumed.
struct FinalMessage {
    std::string_view status;
    std::string content;
};

// The default of false means that a change waits for the user unless a rule says otherwise.
struct Approval {
    std::string reason;
    bool applied_at_once = false;
};

// The exclusion rules of one preparation: loaded once, or the failure that stands in for the
// reason of every path.
using LoadedExclusions = Result<AiExclusionContext>;

// The reason of an excluded path, nothing for a path the assistant may use.
std::optional<std::string> exclusion_reason(LoadedExclusions& exclusions, std::string_view path) {
    // Fails closed: when the rules could not be loaded, every path gets a reason and so needs
    // approval. The error is copied, not moved, because the next path of the same preparation
    // needs it again.
    if (!exclusions)
        return std::string(RULES_UNCHECKED) + exclusions.error();
    Result<std::optional<ExclusionReason>> reason =
        classify_ai_path(*exclusions, path, EntryKind::File);
    if (!reason)
        return std::string(RULES_UNCHECKED) + reason.error();
    // The Result is checked above, so this asks the optional inside it: empty means that no rule
    // matched. The double dereference below goes through both layers.
    if (!*reason)
        return std::nullopt;
    return std::string(exclusion_reason_text(**reason));
}

// True when a component of the path is a ".git" folder (any letter case, as paths are compared):
// Git runs programs that its own folder names (filter drivers, hooks), so no write below it is
// ever applied without the user.
bool is_inside_git_folder(std::string_view path) {
    // Must outlive rest, which is a view into it.
    std::string lowered = unicode_lower(path);
    std::string_view rest = lowered;
    // Compares whole components, one per round. "sub/.GIT/config" is lowered, "sub" does not
    // match, ".git" does. ".github/x" gives ".github" and "x", so it is false. Without a further
    // slash, substr takes the whole rest, so the last component is compared as well.
    for (;;) {
        size_t slash = rest.find('/');
        if (rest.substr(0, slash) == ".git")
            return true;
        if (slash == std::string_view::npos)
            return false;
        rest.remove_prefix(slash + 1);
    }
}

// Used for excluded paths and for a ".git" folder under full access. The change is still recorded,
// so the user can approve it.
Approval protected_target(std::string_view reason) {
    return {"This target is excluded or protected: " + std::string(reason) +
                " Approve this exact change once.",
            false};
}

// Decides whether one write is applied at once and with which stated reason. The order matters:
// the mode comes first, then the exclusion rules, then the search for credentials. In Write mode
// exclusions must hold a value, because it is dereferenced without a check.
Approval approval_of(AccessMode mode, std::optional<LoadedExclusions>& exclusions,
                     const ProposedWrite& write, const std::optional<FileContent>& current) {
    switch (mode) {
        case AccessMode::ReadOnly:
            return {std::string(READ_ONLY_REASON), false};
        // Full access consults neither the exclusion rules nor the credentials search; the ".git"
        // test is the one thing that holds a write back.
        case AccessMode::Full:
            if (is_inside_git_folder(write.path))
                return protected_target(exclusion_reason_text(ExclusionReason::PrivateName));
            return {std::string(FULL_REASON), true};
        case AccessMode::Write:
            break;
    }
    if (std::optional<std::string> excluded = exclusion_reason(*exclusions, write.path))
        return protected_target(*excluded);
    // Looks at both sides of the change, so removing a credential waits for approval just as
    // adding one does. A new file has no current content to search.
    if (contains_secret(write.content) || (current && contains_secret(current->content)))
        return {std::string(CREDENTIALS_REASON), false};
    return {std::string(WRITE_REASON), true};
}

// Needs at least one row, since front() of an empty vector is undefined. The context of the first
// row stands for all, because prepare_file_actions fills every row with the same project, chat and
// message.
Result<void> insert_file_actions(WorkspaceState& workspace, const std::vector<FileAction>& rows) {
    const FileAction& first = rows.front();
    DatabaseGuard database = TRY(lock_database(workspace));
    // Immediate takes SQLite's write lock at the start, so no other connection can change the
    // message between the check below and the inserts. A failed insert returns before the commit.
    auto transaction =
        TRY(sqlite::Transaction::begin(database.db(), sqlite::TransactionMode::Immediate));
    TRY(check_action_context(database.db(), first.project_id, first.chat_id, first.message_id,
                             MessageRequirement::Pending));
    for (const FileAction& row : rows) {
        // The status 'pending' and the NULL error are written in the statement itself; the status
        // and error members of the row are not bound.
        TRY(database->run(
            "INSERT INTO chat_file_actions(id,project_id,chat_id,message_id,path,status,content,"
            "before_content,expected_revision,reason,error,created_at) "
            "VALUES(?1,?2,?3,?4,?5,'pending',?6,?7,?8,?9,NULL,?10)",
            row.id, row.project_id, row.chat_id, row.message_id, row.path, row.content,
            row.before_content, row.expected_revision, row.reason, row.created_at));
    }
    return transaction.commit();
}

// Records the writes as file actions and applies those the access mode approves, in order.
Result<void> prepare_file_actions(WorkspaceState& workspace, const std::string& project_id,
                                  std::string_view chat_id, std::string_view message_id,
                                  const std::vector<ProposedWrite>& writes,
                                  const FinishSeams* seams) {
    PoisonGuard assistant = TRY(lock_assistant(workspace));
    const AccessMode mode = TRY(load_assistant_access(workspace, project_id));
    {
        // Checked before any file is read, so a reply that was stopped costs no file access. The
        // database lock ends with this block, which is why insert_file_actions checks the context
        // again.
        DatabaseGuard database = TRY(lock_database(workspace));
        TRY(check_action_context(database.db(), project_id, chat_id, message_id,
                                 MessageRequirement::Pending));
        // A second preparation of the same message would otherwise record and apply its writes
        // twice.
        if (TRY(count_message_file_actions(database.db(), message_id)) > 0)
            return fail(std::string(FILE_ACTIONS_ALREADY_PREPARED));
    }
    // Stays empty under full access, where approval_of does not look at it. For the other modes a
    // failed load is kept rather than returned: in Write mode the changes then wait for approval
    // instead of failing the reply.
    std::optional<LoadedExclusions> exclusions;
    if (mode != AccessMode::Full)
        exclusions = load_ai_exclusions(workspace, project_id, inspector_privacy_services());

    std::vector<FileAction> rows;
    std::vector<std::string> applied_at_once;
    // Runs over all writes of the reply. Example: a first write of 10 path bytes, 600,000 new and
    // 400,000 current bytes gives 1,000,010. A second of 48,566 bytes reaches exactly 1,048,576
    // and passes; one byte more fails.
    uint64_t preview_bytes = 0;
    for (const ProposedWrite& write : writes) {
        std::string location = TRY(check_write_target(workspace, project_id, write.path));
        bool missing = false;
        // Separates a file that does not exist, which is a valid target without current content,
        // from attributes that could not be read, which end the preparation.
        Result<struct stat> attributes = lstat_location(location, &missing);
        std::optional<FileContent> current;
        if (attributes)
            current = TRY(read_file(workspace, ProjectId{project_id}, ProjectPath{write.path}));
        else if (!missing)
            return fail(std::move(attributes).error());
        preview_bytes +=
            write.path.size() + write.content.size() + (current ? current->content.size() : 0);
        // Rows are still only collected at this point, so exceeding the budget leaves neither a
        // row nor a changed file.
        if (preview_bytes > PREVIEW_BUDGET_BYTES)
            return fail(std::string(PREVIEW_BUDGET_EXCEEDED));
        Approval approval = approval_of(mode, exclusions, write, current);
        // The previous content and the expected revision come from the same read, so they describe
        // the same state of the file. Both are empty for a new file.
        FileAction row{
            .id = new_record_id(),
            .project_id = project_id,
            .chat_id = std::string(chat_id),
            .message_id = std::string(message_id),
            .path = write.path,
            .status = "pending",
            .content = write.content,
            .before_content = current ? std::optional(current->content) : std::nullopt,
            .expected_revision = current ? std::optional(current->revision) : std::nullopt,
            .reason = std::move(approval.reason),
            .error = std::nullopt,
            .created_at = now_millis(),
        };
        // Copies the id before the row is moved into the vector.
        if (approval.applied_at_once)
            applied_at_once.push_back(row.id);
        rows.push_back(std::move(row));
    }
    // Committed before the first write, so each change that reaches the disk already has its row.
    TRY(insert_file_actions(workspace, rows));
    if (seams != nullptr && seams->before_apply)
        seams->before_apply();
    // Runs with the assistant lock still held. A failure returned here ends the loop: earlier
    // writes stay applied and later ones are not tried.
    for (const std::string& action_id : applied_at_once)
        TRY(apply_file_action(workspace, project_id, chat_id, action_id, Decision::Approve));
    return {};
}

// Turns every outcome into a status and a text. Failures on the way become the content of a failed
// message rather than an error, so finish_assistant_response always has something to store.
FinalMessage final_message(WorkspaceState& workspace, std::string_view chat_id,
                           std::string_view message_id,
                           const std::optional<std::string>& project_id, TurnOutcome outcome,
                           const FinishSeams* seams) {
    if (!outcome)
        return {STATUS_FAILED, std::move(outcome).error()};
    if (outcome->writes.empty())
        return {STATUS_COMPLETE, std::move(outcome->text)};
    if (!project_id)
        return {STATUS_FAILED, std::string(WRITES_NEED_PROJECT)};
    Result<std::vector<ProposedWrite>> writes =
        validate_proposed_writes(std::move(outcome->writes));
    if (!writes)
        return {STATUS_FAILED, std::move(writes).error()};
    // From here on a failure does not mean that nothing happened: rows may be committed and some
    // files written when the message is marked as failed.
    Result<void> prepared =
        prepare_file_actions(workspace, *project_id, chat_id, message_id, *writes, seams);
    if (!prepared)
        return {STATUS_FAILED, std::move(prepared).error()};
    if (trim_unicode_whitespace(outcome->text).empty())
        return {STATUS_COMPLETE, std::string(FILE_CHANGES_TEXT)};
    return {STATUS_COMPLETE, std::move(outcome->text)};
}

// The condition on 'pending' decides, not the earlier check in finish_assistant_response, because
// the database lock was released in between. If the message was finished or deleted meanwhile, no
// row matches and the result is NotPending.
Result<FinishResult> store_final_message(WorkspaceState& workspace, std::string_view chat_id,
                                         std::string_view message_id, const FinalMessage& message) {
    DatabaseGuard database = TRY(lock_database(workspace));
    auto transaction =
        TRY(sqlite::Transaction::begin(database.db(), sqlite::TransactionMode::Immediate));
    TRY(
        database->run("UPDATE chat_messages SET status=?3,content=?4 "
                      "WHERE chat_id=?1 AND id=?2 AND status='pending'",
                      chat_id, message_id, message.status, message.content));
    // Read before the next statement, which would replace the count with its own.
    const bool changed = database->changes() > 0;
    if (changed)
        TRY(database->run("UPDATE chats SET updated_at=?2 WHERE id=?1", chat_id, now_millis()));
    TRY(transaction.commit());
    return changed ? FinishResult::Stored : FinishResult::NotPending;
}

}  // namespace

Result<bool> is_message_pending(sqlite::Connection& connection, std::string_view chat_id,
                                std::string_view message_id,
                                const std::optional<std::string>& project_id) {
    // IS instead of = lets an absent project match a chat whose project_id is NULL; a comparison
    // with = would not be true for NULL. EXISTS yields a row with 0 or 1 in either case, so a
    // missing message is false and not an error.
    int64_t pending = TRY(connection.query_int64(
        "SELECT EXISTS(SELECT 1 FROM chat_messages m JOIN chats c ON c.id=m.chat_id "
        "WHERE m.id=?1 AND m.chat_id=?2 AND c.project_id IS ?3 AND m.role='assistant' "
        "AND m.status='pending')",
        message_id, chat_id, project_id));
    return pending != 0;
}

Result<int64_t> count_message_file_actions(sqlite::Connection& connection,
                                           std::string_view message_id) {
    return connection.query_int64("SELECT COUNT(*) FROM chat_file_actions WHERE message_id=?1",
                                  message_id);
}

Result<FinishResult> finish_assistant_response(WorkspaceState& workspace, std::string_view chat_id,
                                               std::string_view message_id,
                                               const std::optional<std::string>& project_id,
                                               TurnOutcome outcome, const FinishSeams* seams) {
    {
        // A cheap first look that spares a finished message the whole preparation. The block
        // releases the lock because prepare_file_actions takes the database lock itself.
        DatabaseGuard database = TRY(lock_database(workspace));
        if (!TRY(is_message_pending(database.db(), chat_id, message_id, project_id)))
            return FinishResult::NotPending;
    }
    FinalMessage message =
        final_message(workspace, chat_id, message_id, project_id, std::move(outcome), seams);
    return store_final_message(workspace, chat_id, message_id, message);
}

}  // namespace quillet
