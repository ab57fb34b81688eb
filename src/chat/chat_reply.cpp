// Tool refusal, error sentences and reply parsing of the endpoint chat. The refusal test looks at
// the body alone: an endpoint that rejects "tools" names the field and says it is not accepted,
// and the two word lists catch the phrasings of the common servers without matching other
// failures (a quota or a bad model).
#include "chat/chat_reply.h"

#include <array>
#include <charconv>
#include <span>
#include <utility>
#include <vector>

#include "ai/ai_http.h"
#include "base/text.h"
#include "chat/project_actions.h"

namespace quillet {

namespace {

// Matched as plain substrings of lowered text, so each entry must be lower case. "tools" is plural
// on purpose of the match: a lone "tool" in a message does not count.
constexpr std::array<std::string_view, 13> TOOL_WORDS = {
    "tools",     "tool_choice",      "tool calling",       "tool-calling",  "tool schema",
    "tool name", "function calling", "function call",      "function_call", "functions",
    "function:", "function schema",  "write_project_file",
};

// Also lower-case substrings: "not support" covers both "not supported" and "does not support".
constexpr std::array<std::string_view, 17> REFUSAL_WORDS = {
    "not support",       "unsupported",      "not implemented",  "unknown field",
    "unknown parameter", "unknown argument", "unrecognized",     "unexpected keyword",
    "unexpected field",  "extra inputs",     "not permitted",    "not allowed",
    "not one of",        "invalid schema",   "invalid function", "invalid tool",
    "invalid parameter",
};

constexpr std::string_view NO_CHOICE = "The provider returned no chat completion choice.";
constexpr std::string_view NO_MESSAGE = "The provider returned no assistant message.";
constexpr std::string_view OUTPUT_LIMIT =
    "The AI reached its output limit before completing the response. No file changes were "
    "applied. Ask for a smaller file or a shorter change.";
constexpr std::string_view CONTENT_FILTER =
    "The provider stopped this response with its content filter. No file changes were applied.";
constexpr std::string_view UNSUPPORTED_CONTENT =
    "The provider returned unsupported assistant content instead of text or file actions.";
constexpr std::string_view LEGACY_FUNCTION_CALL =
    "The provider returned a legacy function call. Use write_project_file tool calls or a "
    "project-actions block; no file changes were applied.";
constexpr std::string_view MALFORMED_TOOL_CALLS =
    "The provider returned malformed tool calls; no file changes were applied.";
constexpr std::string_view TOO_MANY_TOOL_CALLS =
    "The AI proposed more than 8 file actions in one response; no file changes were applied.";
constexpr std::string_view UNSUPPORTED_TOOL =
    "The AI requested an unsupported tool. Only write_project_file is accepted; no file changes "
    "were applied.";
constexpr std::string_view ARGUMENTS_NOT_STRING =
    "The AI returned file-action arguments without a JSON string; no file changes were applied.";
constexpr std::string_view ARGUMENTS_NOT_JSON =
    "The AI returned malformed file-action JSON; no file changes were applied.";
constexpr std::string_view TOOL_CALLS_WITHOUT_WRITES =
    "The provider reported tool calls without any supported file actions; no file changes were "
    "applied.";

// One step of a JSON pointer: an object member by name, or an array element by its decimal
// index (no sign, no leading zero). Null in, null out.
const json::JsonValue* step(const json::JsonValue* value, std::string_view token) {
    if (value == nullptr)
        return nullptr;
    if (value->is_object())
        return value->find(token);
    // A lone "0" is a valid index, while "00" and "01" are turned away by the leading zero.
    if (!value->is_array() || token.empty() || (token.size() > 1 && token[0] == '0'))
        return nullptr;
    size_t index = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
    // from_chars reads no sign for an unsigned type and stops at the first non-digit, so the end
    // check rejects "1x". A number too large for size_t sets the error.
    if (error != std::errc() || end != token.data() + token.size() ||
        index >= value->items().size())
        return nullptr;
    return &value->items()[index];
}

bool is_string_equal(const json::JsonValue* value, std::string_view text) {
    return value != nullptr && value->is_string() && value->as_string() == text;
}

// Treats a JSON null like a missing member, since servers often send optional fields as null.
bool is_present(const json::JsonValue* value) {
    return value != nullptr && !value->is_null();
}

bool contains_any(std::string_view text, std::span<const std::string_view> words) {
    for (std::string_view word : words) {
        if (text.find(word) != std::string_view::npos)
            return true;
    }
    return false;
}

// The arguments arrive as a string that itself holds JSON, so they are parsed a second time here.
// Type and name are checked first, so a call to another tool is reported as unsupported whatever
// its arguments look like.
Result<ProposedWrite> read_tool_call(const json::JsonValue& call) {
    if (!is_string_equal(step(&call, "type"), "function") ||
        !is_string_equal(step(step(&call, "function"), "name"), "write_project_file"))
        return fail(std::string(UNSUPPORTED_TOOL));
    const json::JsonValue* arguments = step(step(&call, "function"), "arguments");
    if (arguments == nullptr || !arguments->is_string())
        return fail(std::string(ARGUMENTS_NOT_STRING));
    Result<json::JsonValue> parsed = json::parse_json(arguments->as_string());
    // The parser's own message is replaced by a fixed sentence that tells the user nothing was
    // changed.
    if (!parsed)
        return fail(std::string(ARGUMENTS_NOT_JSON));
    return parse_write_arguments(*parsed);
}

}  // namespace

// Needs a hit in both word lists. "'tools' is not supported" has one in each, while "model not
// supported" hits only the refusal list and causes no retry.
bool rejects_function_tools(uint16_t status, const json::JsonValue* body) {
    if ((status != 400 && status != 422 && status != 501) || body == nullptr)
        return false;
    const json::JsonValue* error = step(body, "error");
    if (!is_present(error))
        return false;
    std::string text;
    if (error->is_string()) {
        text = error->as_string();
    } else if (error->is_object()) {
        // The field name and the refusal may sit in different members: message "Extra inputs are
        // not permitted" with param "tools" matches only once they are joined. The blank keeps the
        // end of one part from fusing with the start of the next.
        for (std::string_view name : {"message", "code", "param"}) {
            const json::JsonValue* part = error->find(name);
            if (part == nullptr || !part->is_string())
                continue;
            if (!text.empty())
                text += ' ';
            text += part->as_string();
        }
    }
    // With no usable string the text is empty, neither list matches, and the answer is not taken
    // as a refusal.
    std::string lowered = unicode_lower(text);
    return contains_any(lowered, TOOL_WORDS) && contains_any(lowered, REFUSAL_WORDS);
}

// Takes the most specific text there is: error.message, then a string "error", then the raw body.
// `body` may be null, since step passes null through and the raw body is then used.
std::string endpoint_error_text(uint16_t status, const json::JsonValue* body,
                                std::string_view raw_body, const std::optional<std::string>& key) {
    std::string detail;
    const json::JsonValue* message = step(step(body, "error"), "message");
    const json::JsonValue* error = step(body, "error");
    if (message != nullptr && message->is_string())
        detail = message->as_string();
    else if (error != nullptr && error->is_string())
        detail = error->as_string();
    else
        detail = utf8_lossy(raw_body);
    // Redacting the whole text first: cutting first could leave the start of a key that
    // straddles the cut, which no longer matches the key and would be shown and stored.
    detail = std::string(
        utf8_first_scalars(redact_secret(detail, key), ENDPOINT_ERROR_DETAIL_CHARACTERS));
    return "AI endpoint returned an error (HTTP " + std::to_string(status) + "). " + detail;
}

// The checks run from the outside in, and the first that fails decides the sentence. Text and
// native calls are only gathered here; parse_project_actions makes the final reply from both.
Result<ParsedReply> parse_chat_reply(const json::JsonValue& reply, FileActions file_actions) {
    const json::JsonValue* choice = step(step(&reply, "choices"), "0");
    if (choice == nullptr)
        return fail(std::string(NO_CHOICE));
    const json::JsonValue* message = step(choice, "message");
    if (message == nullptr || !message->is_object())
        return fail(std::string(NO_MESSAGE));
    const json::JsonValue* finish_reason = step(choice, "finish_reason");
    // A reply cut off by the limit or the filter could hold half a file, so it fails as a whole
    // when writes are possible. Without file actions these reasons are not checked and the text
    // goes on.
    if (file_actions == FileActions::Allowed) {
        if (is_string_equal(finish_reason, "length"))
            return fail(std::string(OUTPUT_LIMIT));
        if (is_string_equal(finish_reason, "content_filter"))
            return fail(std::string(CONTENT_FILTER));
    }
    std::string text;
    // A missing or null content leaves the text empty and is no error, because a message made only
    // of tool calls commonly has null there. Another type, such as an array of parts, is refused.
    const json::JsonValue* content = message->find("content");
    if (content != nullptr && content->is_string())
        text = content->as_string();
    else if (is_present(content))
        return fail(std::string(UNSUPPORTED_CONTENT));
    if (is_present(message->find("function_call")))
        return fail(std::string(LEGACY_FUNCTION_CALL));

    std::vector<ProposedWrite> native;
    const json::JsonValue* calls = message->find("tool_calls");
    if (is_present(calls)) {
        if (!calls->is_array())
            return fail(std::string(MALFORMED_TOOL_CALLS));
        // Counted before any call is read: 8 calls pass, 9 fail the reply, and none of them is
        // picked out.
        if (calls->items().size() > MAX_PROPOSED_WRITES)
            return fail(std::string(TOO_MANY_TOOL_CALLS));
        // An empty array is let through even with file actions disabled, as it proposes nothing.
        if (!calls->items().empty() && file_actions == FileActions::Disabled)
            return fail(std::string(FILE_ACTIONS_DISABLED));
        // One bad call fails the whole reply, so a partial set of writes is never passed on.
        for (const json::JsonValue& call : calls->items())
            native.push_back(TRY(read_tool_call(call)));
    }
    // Catches an answer that claims tool calls but carries none, which would otherwise pass as
    // ordinary text. It has to follow the loop that fills `native`, and it applies in both modes.
    if (native.empty() && is_string_equal(finish_reason, "tool_calls"))
        return fail(std::string(TOOL_CALLS_WITHOUT_WRITES));
    return parse_project_actions(text, std::move(native), file_actions);
}

}  // namespace quillet
