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

// The string value of the member named `key` of `object`, or nullptr.
json::JsonValue* string_member_of(json::JsonValue& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    for (auto& [name, value] : object.members())
        if (name == key && value.is_string())
            return &value;
    return nullptr;
}

// The member named `key` of `object` when it is an array, or nullptr.
std::vector<json::JsonValue>* array_member_of(json::JsonValue& object, std::string_view key) {
    for (auto& [name, value] : object.members())
        if (name == key && value.is_array())
            return &value.items();
    return nullptr;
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
        if (std::vector<json::JsonValue>* files = array_member_of(entry, "files")) {
            for (json::JsonValue& file : *files) {
                json::JsonValue* project = string_member_of(file, "project");
                if (project == nullptr)
                    continue;
                labels.insert(project->as_string());
                *project = json::JsonValue::string(context_label(project->as_string(), redaction));
            }
        }
        if (std::vector<json::JsonValue>* selections = array_member_of(entry, "selections")) {
            for (json::JsonValue& selection : *selections) {
                json::JsonValue* path = string_member_of(selection, "path");
                if (path == nullptr)
                    continue;
                std::string_view text = path->as_string();
                size_t length = label_length(text, labels);
                *path = json::JsonValue::string(context_label(text.substr(0, length), redaction) +
                                                std::string(text.substr(length)));
            }
        }
    }
}

}  // namespace quillet
