// The endpoint exchange of a chat turn. At most two POSTs: a refusal of the tools costs one
// retry that asks for the text form of the writes instead, and the retry's answer is taken as it
// is, so an endpoint that refuses everything can never loop.
#include "chat/chat_exchange.h"

#include <algorithm>
#include <utility>

#include "base/json_sort.h"
#include "chat/chat_reply.h"

namespace quillet {

namespace {

using json::JsonValue;

JsonValue string_schema(std::string description) {
    return JsonValue::object({{"type", JsonValue::string("string")},
                              {"description", JsonValue::string(std::move(description))}});
}

}  // namespace

// Members stand here in reading order, because build_chat_body sorts the finished body with every
// object inside it. "strict" asks the endpoint to hold the model to the schema, and that mode
// expects each property in "required" and additionalProperties false. A new parameter therefore
// has to go into both "properties" and "required".
JsonValue write_project_file_tool() {
    JsonValue parameters = JsonValue::object({
        {"type", JsonValue::string("object")},
        {"properties",
         JsonValue::object({
             {"path", string_schema("Project-relative destination file path, for example "
                                    "Docs/Summary.md.")},
             {"content", string_schema("Complete UTF-8 content to save, including all unchanged "
                                       "content when replacing a file.")},
         })},
        {"required", JsonValue::array({JsonValue::string("path"), JsonValue::string("content")})},
        {"additionalProperties", JsonValue::boolean(false)},
    });
    JsonValue function = JsonValue::object({
        {"name", JsonValue::string("write_project_file")},
        {"description",
         JsonValue::string(
             "Propose creating or replacing a UTF-8 project file using its complete new content "
             "and a path relative to this project. The app applies changes only after its mode "
             "and permission checks. This call does not itself save a file; do not claim a write "
             "succeeded before the app confirms it.")},
        {"strict", JsonValue::boolean(true)},
        {"parameters", std::move(parameters)},
    });
    return JsonValue::object(
        {{"type", JsonValue::string("function")}, {"function", std::move(function)}});
}

// Starts from the four members that each request carries, adds the tool members only when writes
// are allowed, and sorts last. The token limit follows the same switch, since a write carries a
// complete file: 8192 with file actions, 2048 without.
JsonValue build_chat_body(std::string_view model, std::vector<JsonValue> messages,
                          FileActions file_actions) {
    const bool with_tools = file_actions == FileActions::Allowed;
    JsonValue body = JsonValue::object({
        {"max_tokens", JsonValue::unsigned_integer(with_tools ? CHAT_TOKENS_WITH_FILE_ACTIONS
                                                              : CHAT_TOKENS_WITHOUT_FILE_ACTIONS)},
        {"messages", JsonValue::array(std::move(messages))},
        {"model", JsonValue::string(std::string(model))},
        {"stream", JsonValue::boolean(false)},
    });
    // Both members come and go together. send_chat_request erases them by these exact names for
    // its retry, so a tool member added here must be added to that erase too.
    if (with_tools) {
        body.set("tool_choice", JsonValue::string("auto"));
        body.set("tools", JsonValue::array({write_project_file_tool()}));
    }
    // Sorting as the final step makes the order of the set calls irrelevant: "tool_choice" and
    // "tools" are appended after "stream" and still end up in key order.
    return sort_json_object_keys(body);
}

// The parameters are taken by value because a coroutine can outlive the caller's expression: the
// frame owns them across each suspension, where a reference could dangle.
asio::awaitable<Result<ParsedReply>> send_chat_request(AiHttpClient client, Url url,
                                                       std::optional<std::string> key,
                                                       JsonValue body,
                                                       std::vector<JsonValue> messages,
                                                       FileActions file_actions) {
    // The client and the URL are not moved here, since the retry below may need them again.
    Result<AiJsonReply> answer = co_await post_ai_json(client, url, key, body);
    if (!answer)
        co_return fail(std::move(answer).error());
    // Points into `answer`, so it has to be taken anew whenever `answer` is assigned.
    const JsonValue* answer_json = answer->json ? &*answer->json : nullptr;
    // A request sent without tools cannot be refused for them, so the mode is tested first and
    // such a turn makes one POST only.
    if (file_actions == FileActions::Allowed &&
        rejects_function_tools(answer->status, answer_json)) {
        // "tool_choice" goes as well, because it has a meaning only beside "tools". Erasing keeps
        // the order of the members that remain.
        std::erase_if(body.members(), [](const JsonValue::Member& member) {
            return member.first == "tools" || member.first == "tool_choice";
        });
        std::vector<JsonValue> retried;
        retried.reserve(messages.size() + 1);
        // Written with "content" before "role", which is already key order, so this object needs
        // no sorting.
        retried.push_back(JsonValue::object({
            {"content", JsonValue::string(std::string(TEXT_ACTIONS_INSTRUCTION))},
            {"role", JsonValue::string("system")},
        }));
        // `messages` is the caller's own list and not the sorted copy inside `body`, so each
        // message is sorted here to match the first request.
        for (JsonValue& message : messages)
            retried.push_back(sort_json_object_keys(message));
        body.set("messages", JsonValue::array(std::move(retried)));
        answer = co_await post_ai_json(std::move(client), std::move(url), key, body);
        if (!answer)
            co_return fail(std::move(answer).error());
        // The pointer from the first answer no longer holds after the assignment, and the checks
        // below must look at the retry's answer.
        answer_json = answer->json ? &*answer->json : nullptr;
    }
    const uint16_t status = answer->status;
    // The status is judged before the JSON, so a 502 with an HTML page is reported as HTTP 502 and
    // not as invalid JSON.
    if (status < 200 || status > 299)
        co_return fail(endpoint_error_text(status, answer_json, answer->body, key));
    if (answer_json == nullptr) {
        co_return fail(std::string(
            "The endpoint returned invalid JSON. Check the base URL and API compatibility."));
    }
    // Some endpoints report a failure inside a 2xx answer. An "error" of null counts as none,
    // while an object under status 200 gives a sentence that says HTTP 200.
    const JsonValue* error = json::member(answer_json, "error");
    if (error != nullptr && !error->is_null())
        co_return fail(endpoint_error_text(status, answer_json, answer->body, key));
    co_return parse_chat_reply(*answer_json, file_actions);
}

}  // namespace quillet
