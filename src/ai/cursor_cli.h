// Reading what the Cursor agent CLI prints: its sign-in status, its model list, the result of a
// conversation run, and the one sentence a failed run becomes: a fixed piece of advice chosen by
// keywords, then the CLI's own detail with escape sequences and secrets removed.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/cli_process.h"
#include "ai/cli_target.h"
#include "base/result.h"
#include "records/ai_preferences.h"

namespace quillet {

inline constexpr std::string_view CURSOR_STATUS_UNREADABLE =
    "Could not read Cursor CLI status. Update the Cursor CLI and refresh.";
inline constexpr std::string_view CURSOR_UNREADABLE_RESPONSE =
    "Cursor CLI returned an unreadable response.";
inline constexpr std::string_view CURSOR_NO_FINAL_TEXT = "Cursor returned no final text.";

// Longest model id accepted from a model list, in bytes.
inline constexpr size_t CURSOR_MODEL_ID_LIMIT = 200;
// Characters of the CLI's detail kept in an error sentence.
inline constexpr size_t CURSOR_DETAIL_LIMIT = 1'800;

// Whether the private Cursor home is signed in: runs `status --format json` hidden in
// `working_folder` and reads true only when both isAuthenticated and hasRefreshToken are the JSON
// value true. The exit code is not looked at. Fails with the run's error unchanged, or with
// CURSOR_STATUS_UNREADABLE when the output is not JSON. Call under the Cursor lock.
asio::awaitable<Result<bool>> cursor_status(CliTarget target, std::string working_folder);

// The models of `--list-models` output (decoded as UTF-8 by the caller), in output order: the
// lines after the first one reading "Available models" (white space around it ignored) up to one
// starting with "Tip:", each through parse_cursor_model_line. Empty without that line.
std::vector<ModelOption> parse_cursor_model_list(std::string_view text);

// One trimmed line "id - label" (no separator: the line is both). Nothing when the id is empty,
// longer than 200 bytes, holds a control or white-space character, or is already in `seen`;
// otherwise the id is added to `seen`.
std::optional<ModelOption> parse_cursor_model_line(std::string_view line,
                                                   std::set<std::string>& seen);

// The answer of a conversation run: the `result` text unchanged when it holds a character that
// is not white space. A failed run or `is_error` true gives interpret_cursor_result's sentence;
// output that is not JSON CURSOR_UNREADABLE_RESPONSE; no usable `result` CURSOR_NO_FINAL_TEXT.
Result<std::string> read_cursor_result(const CliRunOutput& run);

// The sentence for a failed run: the advice chosen from the cleaned detail, then (when the detail
// is not empty) a line feed, "Cursor CLI detail: " and the detail. The detail is the first of
// /error/message, `message`, `error` and (with is_error true) `result` that is a text, else the
// trimmed standard error; escape sequences, bearer tokens, keys and JSON web tokens are removed
// and it is cut by keep_printable_text.
std::string interpret_cursor_result(std::string_view stdout_bytes, std::string_view stderr_bytes);

// The first 1,800 characters of the text that are a line feed or not a control character
// (U+0000 to U+001F, U+007F to U+009F); the others are dropped and do not count.
std::string keep_printable_text(std::string_view text);

}  // namespace quillet
