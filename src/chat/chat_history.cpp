// History rows and their file-action receipts. The receipts stay structured values until a
// message's list is written, and each is measured by serialising it once with its content and,
// when that does not fit, once without.
#include "chat/chat_history.h"

#include <optional>

#include "assistant/file_actions.h"
#include "base/json_sort.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "chat/chat_prompt.h"

namespace quillet {

namespace {

// When the message is no longer pending, the inner SELECT yields NULL, the comparison with NULL is
// not true for any row, and the result is empty. The LIMIT is written out in the text, so it must
// change together with HISTORY_MESSAGE_LIMIT.
constexpr std::string_view HISTORY_QUERY =
    "SELECT role,content,id FROM chat_messages WHERE chat_id=?1 AND status='complete'\n"
    "             AND rowid<(SELECT rowid FROM chat_messages WHERE id=?2 AND status='pending')\n"
    "             ORDER BY rowid DESC LIMIT 50";

// Used both to measure a receipt and to write the final array, so the measured bytes are the bytes
// sent.
std::string compact(const json::JsonValue& value) {
    json::JsonWriter writer;
    writer.value(value);
    return writer.take();
}

json::JsonValue receipt_of(const FileAction& action, bool with_content) {
    std::vector<json::JsonValue::Member> members;
    if (with_content)
        members.emplace_back("contentGeneratedByAssistant",
                             json::JsonValue::string(action.content));
    else
        members.emplace_back("contentOmitted",
                             json::JsonValue::string(std::string(RECEIPT_CONTENT_OMITTED)));
    // A missing error is written as null, not left out, so receipts differ only in their content
    // member.
    members.emplace_back(
        "error", action.error ? json::JsonValue::string(*action.error) : json::JsonValue::null());
    members.emplace_back("path", json::JsonValue::string(action.path));
    members.emplace_back("reason", json::JsonValue::string(action.reason));
    members.emplace_back("status", json::JsonValue::string(action.status));
    return sort_json_object_keys(json::JsonValue::object(std::move(members)));
}

json::JsonValue omission_marker() {
    return sort_json_object_keys(json::JsonValue::object({
        {"instruction", json::JsonValue::string(std::string(RECEIPTS_OMITTED_INSTRUCTION))},
        {"olderActionsOmitted", json::JsonValue::boolean(true)},
    }));
}

// Owns copies of the columns, so the rows stay valid after the statement that produced them is
// gone.
struct HistoryRow {
    std::string role;
    std::string content;
    std::string id;
};

}  // namespace

// The caller passes the same `receipt_sum` for each message of a request, newest message first,
// which is how newer messages get the budget before older ones.
void append_receipts(std::string& content, const std::vector<FileAction>& actions,
                     size_t& receipt_sum) {
    if (actions.empty())
        return;
    std::vector<json::JsonValue> receipts;
    for (const FileAction& action : actions) {
        json::JsonValue receipt = receipt_of(action, true);
        size_t length = compact(receipt).size();
        // A sum of exactly 65,536 still fits. With 65,000 used, a 700-byte receipt would reach
        // 65,700 and is rebuilt without its content; at 300 bytes it then fits and the sum becomes
        // 65,300.
        if (receipt_sum + length > RECEIPT_BUDGET) {
            receipt = receipt_of(action, false);
            length = compact(receipt).size();
        }
        // The list ends here even if a later, smaller action would fit, so the marker stands for
        // all the remaining ones. The sum stays as it was, and an older message may still use what
        // is left.
        if (receipt_sum + length > RECEIPT_BUDGET) {
            receipts.push_back(omission_marker());
            break;
        }
        receipts.push_back(std::move(receipt));
        receipt_sum += length;
    }
    // The header, brackets, commas and marker are not counted, so the text added can be somewhat
    // longer than the budget.
    content += RECEIPTS_HEADER;
    content += compact(json::JsonValue::array(std::move(receipts)));
}

Result<std::vector<HistoryMessage>> load_chat_history(sqlite::Connection& connection,
                                                      std::string_view chat_id,
                                                      std::string_view pending_message_id) {
    // The rows are read to the end before any actions are loaded, so only one statement is
    // stepping at a time.
    std::vector<HistoryRow> rows;
    {
        auto statement = TRY(connection.prepare(HISTORY_QUERY));
        TRY(statement.bind_all(chat_id, pending_message_id));
        while (TRY(statement.step()))
            rows.push_back(HistoryRow{TRY(statement.text_at(0)), TRY(statement.text_at(1)),
                                      TRY(statement.text_at(2))});
    }
    std::vector<HistoryMessage> history;
    size_t content_sum = 0;
    size_t receipt_sum = 0;
    for (HistoryRow& row : rows) {
        // Counts the stored content before receipts are appended to it. With 31,000 bytes taken, a
        // message of 1,500 gives 32,500 and ends the history, even if an older one is short:
        // skipping it would leave a gap in the conversation.
        content_sum += row.content.size();
        if (content_sum > HISTORY_CONTENT_BUDGET)
            break;
        // Receipts go only to assistant rows, and only after the row has passed the content
        // budget, so a message left out uses none of the receipt budget.
        if (row.role == "assistant")
            append_receipts(row.content, TRY(load_message_file_actions(connection, row.id)),
                            receipt_sum);
        history.push_back(HistoryMessage{std::move(row.role), std::move(row.content)});
    }
    return history;
}

}  // namespace quillet
