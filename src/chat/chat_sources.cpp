// Reading a chat's stored attachments back into request entries.
#include "chat/chat_sources.h"

#include <string>

#include "base/json_sort.h"

namespace quillet {

namespace {

constexpr std::string_view SOURCES_QUERY =
    "SELECT s.message_id,s.evidence,s.metadata FROM chat_message_sources s JOIN chat_messages m "
    "ON m.id=s.message_id WHERE m.chat_id=?1 ORDER BY m.rowid";

}  // namespace

Result<std::vector<json::JsonValue>> load_chat_sources(sqlite::Connection& connection,
                                                       std::string_view chat_id) {
    auto statement = TRY(connection.prepare(SOURCES_QUERY));
    TRY(statement.bind(1, chat_id));
    std::vector<json::JsonValue> entries;
    size_t total = 0;
    while (TRY(statement.step())) {
        std::string message_id = TRY(statement.text_at(0));
        std::string evidence = TRY(statement.text_at(1));
        std::string metadata = TRY(statement.text_at(2));
        total += evidence.size() + metadata.size();
        if (total > CHAT_SOURCES_BUDGET)
            return fail(std::string(CHAT_SOURCES_TOO_LARGE));
        json::JsonValue selections = TRY(json::parse_json(metadata));
        json::JsonValue files = TRY(json::parse_json(evidence));
        entries.push_back(sort_json_object_keys(json::JsonValue::object({
            {"files", std::move(files)},
            {"selections", std::move(selections)},
            {"userMessageId", json::JsonValue::string(std::move(message_id))},
        })));
    }
    return entries;
}

}  // namespace quillet
