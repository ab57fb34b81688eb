// The whole exchange of one chat turn with an OpenAI-compatible endpoint: the request body (with
// the write_project_file tool when the turn may propose writes), the POST, one retry without
// tools when the endpoint refuses them, and the reply or one sentence. Nothing here touches the
// database or a project file.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_http.h"
#include "base/json_value.h"
#include "base/result.h"
#include "base/url.h"
#include "chat/proposed_writes.h"

namespace quillet {

inline constexpr uint32_t CHAT_TOKENS_WITH_FILE_ACTIONS = 8192;
inline constexpr uint32_t CHAT_TOKENS_WITHOUT_FILE_ACTIONS = 2048;

// The system message that the retry without tools puts first: how to propose writes as text.
inline constexpr std::string_view TEXT_ACTIONS_INSTRUCTION =
    "This endpoint does not support function tools. To propose file changes, return one exact "
    "top-level fenced project-actions JSON block: ```project-actions followed on the next line by "
    "{\"version\":1,\"writes\":[{\"path\":\"Docs/example.md\",\"content\":\"Complete new "
    "content\"}]} and a closing ``` on its own line. Use 1 to 8 writes. Do not claim any file was "
    "saved; the app must apply its permissions and save checks first. For an answer without file "
    "changes, return ordinary text.";

// The function tool entry of write_project_file, built fresh for each request. Any thread.
json::JsonValue write_project_file_tool();

// The request body with its members (and those of every object inside) in key order:
// "max_tokens" (8192 with file actions, else 2048), "messages" as given, "model", "stream"
// false, and only with file actions "tool_choice" "auto" and "tools" with the one tool entry.
// Any thread.
json::JsonValue build_chat_body(std::string_view model, std::vector<json::JsonValue> messages,
                                FileActions file_actions);

// POSTs `body` to `url` with post_ai_json. With file actions, an answer that
// rejects_function_tools is followed by exactly one more POST: the body without "tools" and
// "tool_choice" and with TEXT_ACTIONS_INSTRUCTION as a system message before `messages` (the
// same list the body holds); its answer is never tested for refusal again. Returns
// parse_chat_reply of a 2xx JSON answer without a non-null "error". Fails with the sentences of
// post_ai_json, endpoint_error_text (any other status, redirects included, or an "error"
// member), "The endpoint returned invalid JSON. Check the base URL and API compatibility." (2xx
// without JSON) or those of parse_chat_reply. The key appears in no sentence. Suspends on the
// network; cancelling the awaiting task ends the request in flight.
asio::awaitable<Result<ParsedReply>> send_chat_request(AiHttpClient client, Url url,
                                                       std::optional<std::string> key,
                                                       json::JsonValue body,
                                                       std::vector<json::JsonValue> messages,
                                                       FileActions file_actions);

}  // namespace quillet
