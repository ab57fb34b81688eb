// The text form of proposed writes: one fenced "project-actions" block inside a reply, found by a
// single pass over the lines that skips code fences of backticks or tildes, then merged with the
// writes a reply made as native tool calls. The form serves endpoints without function tools and
// command-line agents, whose answers are plain text.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "chat/proposed_writes.h"

namespace quillet {

// The sentence of a reply that proposes writes in a chat mode without file actions.
inline constexpr std::string_view FILE_ACTIONS_DISABLED =
    "File actions are disabled in this chat mode. Switch to Assistant mode and request the change "
    "again; no file changes were applied.";

// The reply text with its block removed (the text before the opening fence line joined to the
// text after the closing one, trimmed of white space at both ends; without a block the text
// stays exactly as received) and the validated writes of the block or of `native`. A blank text
// with writes becomes "The assistant proposed these file changes.". Fails with one sentence:
// file actions disabled (native writes, or a block, when `file_actions` is Disabled), an
// unreadable block (malformed JSON, not a version 1 object with only "version" and "writes",
// not 1 to 8 writes, the sentences of parse_write_arguments), a second block, an unfinished
// block, native writes mixed with a block, the sentences of validate_proposed_writes, or "The
// provider returned no final text or supported file actions." for a blank text without writes.
// Any thread; one pass over `text`.
Result<ParsedReply> parse_project_actions(std::string_view text, std::vector<ProposedWrite> native,
                                          FileActions file_actions);

}  // namespace quillet
