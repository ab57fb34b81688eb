// Assembling the request of a chat turn from its fixed texts, the reference, the sources and
// the history.
#include "chat/chat_request.h"

#include "assistant/access_modes.h"
#include "base/json_sort.h"
#include "base/json_writer.h"
#include "chat/chat_history.h"
#include "chat/chat_prompt.h"
#include "chat/chat_sources.h"

namespace quillet {

namespace {

json::JsonValue request_message(std::string role, std::string content) {
    return sort_json_object_keys(json::JsonValue::object({
        {"role", json::JsonValue::string(std::move(role))},
        {"content", json::JsonValue::string(std::move(content))},
    }));
}

}  // namespace

Result<std::vector<json::JsonValue>> build_chat_request(
    WorkspaceState& workspace, std::string_view chat_id, std::string_view pending_message_id,
    const std::optional<std::string>& project_id, IncludeOverview overview,
    const std::vector<std::string>& scope_project_ids) {
    std::vector<HistoryMessage> history;
    {
        auto database = TRY(lock_database(workspace));
        history = TRY(load_chat_history(database.db(), chat_id, pending_message_id));
    }
    if (history.empty())
        return fail(std::string(REQUEST_NO_LONGER_PENDING));

    std::string reference = TRY(build_workspace_reference(
        workspace, project_id, history.front().content, overview, scope_project_ids));
    std::optional<AccessMode> access;
    if (project_id)
        access = TRY(load_assistant_access(workspace, *project_id));

    std::vector<json::JsonValue> request;
    request.push_back(request_message("system", build_system_prompt(access)));
    request.push_back(request_message("user", std::move(reference)));

    std::vector<json::JsonValue> sources;
    {
        auto database = TRY(lock_database(workspace));
        sources = TRY(load_chat_sources(database.db(), chat_id));
    }
    // The sources of a chat without project name their projects, as its catalog does, and
    // follow the catalog's rule for labels. A project chat's sources carry no label.
    if (!project_id)
        redact_source_labels(sources, GLOBAL_LABEL_REDACTION);
    if (!sources.empty()) {
        json::JsonWriter writer;
        writer.value(json::JsonValue::array(std::move(sources)));
        request.push_back(request_message("user", std::string(SOURCES_PREAMBLE) + writer.take()));
    }

    for (auto message = history.rbegin(); message != history.rend(); ++message)
        request.push_back(request_message(std::move(message->role), std::move(message->content)));
    return request;
}

}  // namespace quillet
