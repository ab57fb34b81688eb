// The Cursor CLI's outputs. The three cleaning patterns are RE2 with `\s` widened to every
// Unicode white-space character (RE2's own `\s` is ASCII only), so a token after a no-break space
// is hidden as well.
#include "ai/cursor_cli.h"

#include <re2/re2.h>

#include "base/json_value.h"
#include "base/text.h"

namespace quillet {

namespace {

// Unicode White_Space: U+0009 to U+000D, U+0085 and the separators (\p{Z}).
#define WHITE_SPACE_CHARS "\\t-\\r\\x{85}\\p{Z}"

const std::string_view ADVICE_SANDBOX =
    "Cursor CLI cannot use its OS sandbox on this platform. Update Quillet; Windows requests must "
    "use Cursor's allowlist mode.";
const std::string_view ADVICE_HEADLESS =
    "Cursor CLI headless requests are disabled by your team. Ask your Cursor administrator to "
    "enable CLI headless mode in Team Settings → Security & automation.";
const std::string_view ADVICE_USAGE =
    "Cursor's usage allowance was reached. Check your Cursor account Usage and try Auto or an "
    "available model.";
const std::string_view ADVICE_SIGN_IN =
    "Cursor sign-in was rejected. Open Settings → AI connection → Cursor → Sign in again, then "
    "Test connection.";
const std::string_view ADVICE_MODEL =
    "The selected Cursor model is unavailable for this account. Choose Cursor in step 1 and Auto "
    "(recommended) in step 2, then retry.";
const std::string_view ADVICE_OTHERWISE =
    "Cursor CLI rejected the request. Open Settings → AI connection → Cursor → Test connection to "
    "check Auto without sharing project content.";

// Decodes the scalar value at `at` of valid UTF-8 and advances past it; an invalid byte is
// returned as itself.
char32_t next_scalar(std::string_view text, size_t& at) {
    // Plain char may be signed, so bytes from 0x80 up would compare as negative numbers without
    // this cast.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char first = byte(at);
    size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : 4;
    // Bytes 0x80 to 0xC1 and above 0xF4 cannot start a character, and a sequence may not run past
    // the end of the text. Stepping over one byte keeps the callers' loops moving. The bytes after
    // the first are masked but not checked, so the text should be valid UTF-8 already.
    if (first >= 0x80 && (first < 0xC2 || first > 0xF4 || at + length > text.size())) {
        ++at;
        return first;
    }
    char32_t value = length == 1   ? first
                     : length == 2 ? first & 0x1F
                     : length == 3 ? first & 0x0F
                                   : first & 0x07;
    // Each further byte adds six bits. For C2 A0 the first byte leaves 2, which shifted by six is
    // 0x80, and the second adds 0x20: U+00A0, the no-break space.
    for (size_t i = 1; i < length; ++i)
        value = (value << 6) | (byte(at + i) & 0x3F);
    at += length;
    return value;
}

// The same set as WHITE_SPACE_CHARS, written as numbers; a change to one needs the same change in
// the other.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool has_white_space(std::string_view text) {
    // The loop has no step of its own because next_scalar moves `at` forward.
    for (size_t at = 0; at < text.size();)
        if (is_white_space(next_scalar(text, at)))
            return true;
    return false;
}

// Strict on purpose of the callers' flags: the text "true", the number 1, a missing key and a
// value that is not an object all give false.
bool is_true(const json::JsonValue& object, std::string_view key) {
    if (!object.is_object())
        return false;
    const json::JsonValue* member = object.find(key);
    return member && member->is_boolean() && member->as_boolean();
}

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// Expects lower-case text, as the words are compared exactly. The first matching group wins, so
// the order matters: "the sandbox is not supported for this model" gets the sandbox advice
// although it also fits the model group.
std::string_view choose_advice(std::string_view lower) {
    if (contains(lower, "sandbox") &&
        (contains(lower, "not available") || contains(lower, "not supported")))
        return ADVICE_SANDBOX;
    if (contains(lower, "headless") &&
        (contains(lower, "disabled") || contains(lower, "not allowed")))
        return ADVICE_HEADLESS;
    for (std::string_view word : {"usage limit", "rate limit", "quota", "insufficient", "credit"})
        if (contains(lower, word))
            return ADVICE_USAGE;
    for (std::string_view word :
         {"unauthenticated", "unauthorized", "authentication", "sign in", "log in"})
        if (contains(lower, word))
            return ADVICE_SIGN_IN;
    // The word "model" alone is not enough; without one of these phrases the text falls through to
    // the general advice.
    if (contains(lower, "model"))
        for (std::string_view word : {"not available", "not found", "invalid", "not supported"})
            if (contains(lower, word))
                return ADVICE_MODEL;
    return ADVICE_OTHERWISE;
}

// The order of the steps matters. Escape sequences go first, since a colour code between "Bearer"
// and its token would keep the pattern from matching, and dropping only the control character
// would leave "[1m" behind. The cut to the length limit comes last, because a web token cut before
// its second dot would no longer be recognised.
std::string clean_detail(std::string detail) {
    static const RE2 escapes("\\x1b\\[[0-9;]*[A-Za-z]");
    // The first group holds the key word and its separators and is put back by \1, so
    // api_key="abc123" becomes api_key="[redacted]" and the reader still sees which kind of secret
    // stood there.
    static const RE2 credentials(
        "(?i)(bearer[" WHITE_SPACE_CHARS
        "]+|(?:api[_-]?key|access[_-]?token|refresh[_-]?token)[" WHITE_SPACE_CHARS
        "=:\"']+)[A-Za-z0-9_./+=-]+");
    // Catches three-part tokens that stand without one of the key words before them.
    static const RE2 web_tokens("eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+");
    RE2::GlobalReplace(&detail, escapes, "");
    RE2::GlobalReplace(&detail, credentials, "\\1[redacted]");
    RE2::GlobalReplace(&detail, web_tokens, "[redacted]");
    return keep_printable_text(detail);
}

}  // namespace

asio::awaitable<Result<bool>> cursor_status(CliTarget target, std::string working_folder) {
    ProcessCommand command = configure_cli_environment(target, working_folder, CliWindow::Hidden);
    // Appended after any arguments that the prepared command already holds.
    for (const char* argument : {"status", "--format", "json"})
        command.arguments.emplace_back(argument);
    Result<CliCapture> captured = co_await capture_cli_output(std::move(command));
    if (!captured)
        co_return fail(std::move(captured).error());
    Result<json::JsonValue> status = json::parse_json(captured->stdout_bytes);
    if (!status)
        co_return fail(std::string(CURSOR_STATUS_UNREADABLE));
    // A sign-in without a refresh token counts as signed out. Valid JSON that is not an object
    // also gives false, not an error.
    co_return is_true(*status, "isAuthenticated") && is_true(*status, "hasRefreshToken");
}

std::vector<ModelOption> parse_cursor_model_list(std::string_view text) {
    std::vector<ModelOption> models;
    // Lives for one call, so a repeated id is dropped within this list and the first label wins.
    std::set<std::string> seen;
    bool listing = false;
    for (std::string_view trimmed : split_lines(text, LineTrim::Whitespace)) {
        if (!listing) {
            // The heading itself is skipped by the continue, so it is not tried as a model.
            listing = trimmed == "Available models";
            continue;
        }
        if (trimmed.starts_with("Tip:"))
            break;
        // Blank lines need no check of their own, because their empty id is rejected.
        if (std::optional<ModelOption> model = parse_cursor_model_line(trimmed, seen))
            models.push_back(std::move(*model));
    }
    return models;
}

std::optional<ModelOption> parse_cursor_model_line(std::string_view line,
                                                   std::set<std::string>& seen) {
    // The first separator splits the line: "a - b - c" gives the id "a" and the label "b - c".
    // Hyphens without spaces around them stay in the id.
    size_t separator = line.find(" - ");
    std::string_view id = separator == std::string_view::npos ? line : line.substr(0, separator);
    std::string_view label =
        separator == std::string_view::npos ? line : line.substr(separator + 3);
    // A line of prose without a separator is its own id, and its spaces get it rejected here.
    if (id.empty() || id.size() > CURSOR_MODEL_ID_LIMIT || contains_control_character(id) ||
        has_white_space(id))
        return std::nullopt;
    // Reached only by an acceptable id, so rejected ones never enter `seen`.
    if (!seen.insert(std::string(id)).second)
        return std::nullopt;
    return ModelOption{std::string(id), std::string(label)};
}

Result<std::string> read_cursor_result(const CliRunOutput& run) {
    if (!run.success)
        return fail(interpret_cursor_result(run.stdout_bytes, run.stderr_bytes));
    Result<json::JsonValue> parsed = json::parse_json(run.stdout_bytes);
    if (!parsed)
        return fail(std::string(CURSOR_UNREADABLE_RESPONSE));
    // A run can exit successfully and still report an error in its JSON, so the flag is tested
    // before `result` is taken for an answer.
    if (is_true(*parsed, "is_error"))
        return fail(interpret_cursor_result(run.stdout_bytes, run.stderr_bytes));
    const std::string* result = json::string_member(&*parsed, "result");
    // Trimming serves only this test; the answer is returned with its white space.
    if (!result || trim_unicode_whitespace(*result).empty())
        return fail(std::string(CURSOR_NO_FINAL_TEXT));
    return *result;
}

std::string interpret_cursor_result(std::string_view stdout_bytes, std::string_view stderr_bytes) {
    Result<json::JsonValue> parsed = json::parse_json(stdout_bytes);
    // Output that is not JSON becomes null, which skips the object lookups and leaves standard
    // error as the source.
    json::JsonValue output = parsed ? std::move(*parsed) : json::JsonValue::null();
    std::optional<std::string> detail;
    if (output.is_object()) {
        // Each later source is read only while no detail is set. An empty text counts as set, so
        // an empty /error/message ends the search and standard error is not used.
        const json::JsonValue* error = output.find("error");
        if (error && error->is_object())
            if (const std::string* message = json::string_member(error, "message"))
                detail = *message;
        if (!detail)
            if (const std::string* message = json::string_member(&output, "message"))
                detail = *message;
        if (!detail)
            if (const std::string* text = json::string_member(&output, "error"))
                detail = *text;
        // Without the flag, `result` may be an ordinary answer and is not shown as the reason of
        // the failure.
        if (!detail && is_true(output, "is_error"))
            if (const std::string* result = json::string_member(&output, "result"))
                detail = *result;
    }
    if (!detail)
        detail = std::string(trim_unicode_whitespace(utf8_lossy(stderr_bytes)));
    std::string cleaned = clean_detail(std::move(*detail));
    // The advice is chosen from the cleaned and shortened detail, so a keyword beyond the limit
    // has no effect. Only this copy is lower-cased; the detail shown keeps its case.
    std::string advice(choose_advice(unicode_lower(cleaned)));
    if (cleaned.empty())
        return advice;
    return advice + "\nCursor CLI detail: " + cleaned;
}

std::string keep_printable_text(std::string_view text) {
    std::string kept;
    size_t count = 0;
    // The limit counts characters, not bytes, so the cut never splits a UTF-8 sequence, and 1,800
    // characters may take up to 7,200 bytes.
    for (size_t at = 0; at < text.size() && count < CURSOR_DETAIL_LIMIT;) {
        size_t start = at;
        char32_t c = next_scalar(text, at);
        // Tabs and carriage returns are dropped without a replacement: "a", tab, "b" becomes "ab".
        if (c != U'\n' && is_control(c))
            continue;
        kept.append(text.substr(start, at - start));
        ++count;
    }
    return kept;
}

}  // namespace quillet
