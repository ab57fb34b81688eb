// The project-actions scanner. A line is a fence line when at most three spaces precede a run of
// three or more backticks or tildes; a foreign fence hides everything up to its closing line, so a
// block shown as an example inside a code fence is never taken for a real one. Only the block's
// body is parsed as JSON.
#include "chat/project_actions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"

namespace quillet {

namespace {

constexpr std::string_view BLOCK_LABEL = "project-actions";
constexpr std::string_view DEFAULT_TEXT = "The assistant proposed these file changes.";

constexpr std::string_view MALFORMED_JSON =
    "The AI returned malformed project-actions JSON. No file changes were applied. Ask it to "
    "retry with a complete version 1 action block.";
constexpr std::string_view NOT_AN_OBJECT =
    "The project-actions block must be a version 1 object; no file changes were applied.";
constexpr std::string_view WRONG_MEMBERS =
    "The project-actions block must contain only version: 1 and a writes array; no file changes "
    "were applied.";
constexpr std::string_view WRONG_WRITE_COUNT =
    "The project-actions block must contain between 1 and 8 file writes; no file changes were "
    "applied.";
constexpr std::string_view MULTIPLE_BLOCKS =
    "The AI returned multiple project-actions blocks. Ask it for one block with at most 8 writes; "
    "no file changes were applied.";
constexpr std::string_view UNFINISHED_BLOCK =
    "The AI returned an unfinished project-actions block. No file changes were applied. Ask it to "
    "retry with a complete action block.";
constexpr std::string_view MIXED_FORMATS =
    "The AI mixed native tool calls and a project-actions block. Ask it to use one action format; "
    "no file changes were applied.";
constexpr std::string_view NOTHING_RETURNED =
    "The provider returned no final text or supported file actions.";

// The rest is a view into the scanned text, so a Fence may be kept across lines but not beyond the
// text.
struct Fence {
    char marker;    // '`' or '~'
    size_t length;  // at least 3
    std::string_view rest;
};

// The fence of a line (its line break already removed), or nothing for an ordinary line.
std::optional<Fence> fence_of(std::string_view line) {
    // Only spaces count as indentation. A line with four of them, a tab in front or nothing but
    // spaces is an ordinary line.
    size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ')
        ++indent;
    if (indent > 3 || indent == line.size())
        return std::nullopt;
    char marker = line[indent];
    if (marker != '`' && marker != '~')
        return std::nullopt;
    // Example: "  ````cpp" gives the marker '`', the length 4 and the rest "cpp".
    size_t end = indent;
    while (end < line.size() && line[end] == marker)
        ++end;
    if (end - indent < 3)
        return std::nullopt;
    return Fence{marker, end - indent, line.substr(end)};
}

// Stricter than an ordinary fence: exactly three backticks with the label directly behind them.
// "``` project-actions" and "~~~project-actions" open a foreign fence instead, and their content
// is not read as a block.
bool opens_block(const Fence& fence) {
    return fence.marker == '`' && fence.length == 3 && fence.rest.starts_with(BLOCK_LABEL) &&
           is_blank(fence.rest.substr(BLOCK_LABEL.size()));
}

// A line of four backticks or of tildes does not end the block and stays part of the JSON body.
bool closes_block(const Fence& fence) {
    return fence.marker == '`' && fence.length == 3 && is_blank(fence.rest);
}

// The writes of a block body, checked in the order of the sentences.
Result<std::vector<ProposedWrite>> read_block(std::string_view body) {
    Result<json::JsonValue> parsed = json::parse_json(body);
    // The parser's own error is replaced by a sentence that tells the user what to do next.
    if (!parsed)
        return fail(std::string(MALFORMED_JSON));
    if (!parsed->is_object())
        return fail(std::string(NOT_AN_OBJECT));
    const json::JsonValue* version = parsed->find("version");
    const json::JsonValue* writes = parsed->find("writes");
    // The number may be held as signed or unsigned, and both count. A version given as the string
    // "1" is refused.
    bool version_one = version != nullptr &&
                       ((version->kind() == json::Kind::Unsigned && version->as_unsigned() == 1) ||
                        (version->kind() == json::Kind::Signed && version->as_signed() == 1));
    // With both names found, a size of exactly two rules out any further member.
    if (parsed->members().size() != 2 || !version_one || writes == nullptr)
        return fail(std::string(WRONG_MEMBERS));
    if (!writes->is_array() || writes->items().empty() ||
        writes->items().size() > MAX_PROPOSED_WRITES)
        return fail(std::string(WRONG_WRITE_COUNT));
    std::vector<ProposedWrite> result;
    // One bad write fails the whole block with its own sentence; the writes read before it are
    // dropped.
    for (const json::JsonValue& element : writes->items())
        result.push_back(TRY(parse_write_arguments(element)));
    return result;
}

// A block can open only from Outside, and both other states return there at their closing line.
enum class ScanState { Outside, InForeignFence, InBlock };

}  // namespace

Result<ParsedReply> parse_project_actions(std::string_view text, std::vector<ProposedWrite> native,
                                          FileActions file_actions) {
    // Native writes are refused before the scan, whatever the text says. A block in the text is
    // refused in the loop, at its opening line.
    if (file_actions == FileActions::Disabled && !native.empty())
        return fail(std::string(FILE_ACTIONS_DISABLED));

    ScanState state = ScanState::Outside;
    Fence foreign{};
    bool block_seen = false;
    size_t block_start = 0;  // where the opening line starts
    size_t body_start = 0;   // where the line after it starts
    size_t block_end = 0;    // where the line after the closing line starts
    std::optional<std::vector<ProposedWrite>> block_writes;

    // Walks line by line with offsets into text. Example: "Hi\n" and then the opening line give
    // block_start 3 and body_start 22. With a body of 40 bytes the closing line starts at 62, and
    // with its line break block_end is 66.
    for (size_t start = 0; start < text.size();) {
        size_t feed = text.find('\n', start);
        // A last line without a line break ends at the end of the text, which also ends the loop.
        size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
        std::string_view line = text.substr(start, next - start);
        // Drops a carriage return too, so "\r\n" text is recognised alike. The offsets still count
        // these bytes.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        std::optional<Fence> fence = fence_of(line);
        if (fence) {
            switch (state) {
                case ScanState::Outside:
                    if (opens_block(*fence)) {
                        if (file_actions == FileActions::Disabled)
                            return fail(std::string(FILE_ACTIONS_DISABLED));
                        // Refused even when the first block was valid, so the reply is never
                        // applied in part.
                        if (block_seen)
                            return fail(std::string(MULTIPLE_BLOCKS));
                        block_seen = true;
                        block_start = start;
                        body_start = next;
                        state = ScanState::InBlock;
                    } else {
                        foreign = *fence;
                        state = ScanState::InForeignFence;
                    }
                    break;
                case ScanState::InForeignFence:
                    // The closing line needs the same marker, at least the opening length and
                    // nothing behind it. A fence opened with four backticks is therefore not
                    // closed by three, and a block shown inside it stays hidden.
                    if (fence->marker == foreign.marker && fence->length >= foreign.length &&
                        is_blank(fence->rest))
                        state = ScanState::Outside;
                    break;
                case ScanState::InBlock:
                    if (closes_block(*fence)) {
                        // The body ends where the closing line starts, so neither fence line
                        // reaches the JSON parser.
                        block_writes = TRY(read_block(text.substr(body_start, start - body_start)));
                        block_end = next;
                        state = ScanState::Outside;
                    }
                    break;
            }
        }
        start = next;
    }
    // Applies to the block alone; a foreign fence left open at the end is no error.
    if (state == ScanState::InBlock)
        return fail(std::string(UNFINISHED_BLOCK));

    std::string reply_text;
    if (block_seen) {
        // The text on both sides is joined without a separator, as the text before the block still
        // ends with its own line break.
        std::string_view before = text.substr(0, block_start);
        std::string_view after = text.substr(block_end);
        reply_text.reserve(before.size() + after.size());
        reply_text.append(before).append(after);
        // Trimmed in place: one allocation of the reply's size, however large the reply.
        std::string_view trimmed = trim_unicode_whitespace(reply_text);
        // The offset must be taken before the string changes, because trimmed points into it. The
        // tail is cut first so that the offset stays valid. Example: "  Hi\n" has first 2 and a
        // trimmed size of 2, so it is resized to 4 and the first 2 bytes are erased.
        const size_t first = static_cast<size_t>(trimmed.data() - reply_text.data());
        reply_text.resize(first + trimmed.size());
        reply_text.erase(0, first);
    } else {
        // A reply without a block keeps its text exactly, including blank space around it.
        reply_text = std::string(text);
    }

    if (!native.empty() && block_writes)
        return fail(std::string(MIXED_FORMATS));
    // At most one source has writes here, since native writes together with a block were refused
    // above.
    std::vector<ProposedWrite> writes = block_writes ? std::move(*block_writes) : std::move(native);
    if (!writes.empty())
        writes = TRY(validate_proposed_writes(std::move(writes)));
    // Writes without text are a valid reply and get a default sentence. Neither text nor writes is
    // a failure, so an empty answer is not stored as a complete reply.
    if (is_blank(reply_text)) {
        if (writes.empty())
            return fail(std::string(NOTHING_RETURNED));
        reply_text = std::string(DEFAULT_TEXT);
    }
    return ParsedReply{std::move(reply_text), std::move(writes)};
}

}  // namespace quillet
