// Reading a chat's stored attachments back into request entries, and redacting the project
// labels those entries carry in a chat without project.
#include "chat/chat_sources.h"

#include <optional>
#include <set>
#include <string>

#include "base/json_sort.h"

namespace quillet {

namespace {

constexpr std::string_view SOURCES_QUERY =
    "SELECT s.message_id,s.evidence,s.metadata FROM chat_message_sources s JOIN chat_messages m "
    "ON m.id=s.message_id WHERE m.chat_id=?1 ORDER BY m.rowid";

// What stands between a selection's project label and its path in a chat without project.
constexpr std::string_view LABEL_SEPARATOR = " / ";

// Replaces the string member `field` of each object in the array member `key` of `entry` with
// what `change` makes of it.
template <typename Change>
void rewrite_items(json::JsonValue& entry, std::string_view key, std::string_view field,
                   Change change) {
    for (auto& [name, value] : entry.members()) {
        if (name != key || !value.is_array())
            continue;
        for (json::JsonValue& item : value.items())
            if (const std::string* text = json::string_member(&item, field))
                item.set(std::string(field), json::JsonValue::string(change(*text)));
    }
}

// How many bytes of `path` the label at its head takes: the longest label that is the whole path
// or that the path continues after with LABEL_SEPARATOR (a label may itself hold " / "). The whole
// path when no label heads it.
size_t label_length(std::string_view path, const std::set<std::string>& labels) {
    std::optional<size_t> longest;
    for (const std::string& label : labels) {
        bool heads =
            path.starts_with(label) &&
            (path.size() == label.size() || path.substr(label.size()).starts_with(LABEL_SEPARATOR));
        if (heads && (!longest || label.size() > *longest))
            longest = label.size();
    }
    return longest.value_or(path.size());
}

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

void redact_source_labels(std::vector<json::JsonValue>& entries, SecretRedaction redaction) {
    if (redaction == SecretRedaction::Keep)
        return;
    for (json::JsonValue& entry : entries) {
        if (!entry.is_object())
            continue;
        std::set<std::string> labels;
        rewrite_items(entry, "files", "project", [&](const std::string& label) {
            labels.insert(label);
            return context_label(label, redaction);
        });
        // A selection that sends no file of its own (its files went with an earlier selection)
        // may open with a label that none of the entry's files carries, behind a shorter one
        // that they do, so what follows the label found is redacted as well.
        rewrite_items(entry, "selections", "path", [&](const std::string& path) {
            std::string_view text = path;
            size_t length = label_length(text, labels);
            return context_label(text.substr(0, length), redaction) +
                   context_label(text.substr(length), redaction);
        });
    }
}

}  // namespace quillet
