// Reading one answer of an OpenAI-compatible chat endpoint: whether it refuses function tools,
// the sentence of an error answer, and the reply text with its proposed writes. The checks run
// in a fixed order, the first failure giving the sentence the user sees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_value.h"
#include "base/result.h"
#include "chat/proposed_writes.h"

namespace quillet {

// Most characters of endpoint error detail shown.
inline constexpr size_t ENDPOINT_ERROR_DETAIL_CHARACTERS = 300;

// True when the answer says the endpoint refused the tool members of the request: the status is
// 400, 422 or 501, the body has a non-null "error", and its text (the string itself, or the
// string members "message", "code" and "param" joined by one space), Unicode lower-cased, holds
// one of the tool words and one of the refusal words. Any thread.
bool rejects_function_tools(uint16_t status, const json::JsonValue* body);

// "AI endpoint returned an error (HTTP <status>). " + detail: "/error/message" or a string
// "error" of the JSON body, else the raw body decoded as UTF-8 (invalid sequences as U+FFFD).
// The key is removed from the whole detail (as "[redacted]") before it is cut to 300
// characters, so no part of a key placed across the cut is ever shown. Any thread.
std::string endpoint_error_text(uint16_t status, const json::JsonValue* body,
                                std::string_view raw_body, const std::optional<std::string>& key);

// The reply of a successful answer, through parse_project_actions. Fails with the first of: no
// choice, no message object, an output-limit or content-filter stop (only with file actions),
// content that is neither text nor null, a legacy function call, malformed or more than 8 tool
// calls, tool calls without file actions, a tool other than write_project_file, arguments that
// are not a JSON string or not JSON, the sentences of parse_write_arguments, a "tool_calls" stop
// without any write, and the sentences of parse_project_actions. Any thread.
Result<ParsedReply> parse_chat_reply(const json::JsonValue& reply, FileActions file_actions);

}  // namespace quillet
