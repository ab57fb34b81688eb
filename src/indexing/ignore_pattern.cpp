// Translation of one gitignore line into an RE2 expression. The shape follows git's wildmatch
// with WM_PATHNAME: only "**" between separators (or at either end) crosses folders, and the
// bracket grammar (a leading "]" is a member, "-" ranges, "[:class:]") is git's, so a verdict
// here is git's verdict except where the line is deliberately read differently (an unclosed
// "[" is literal; characters are Unicode scalar values rather than single bytes).
#include "indexing/ignore_pattern.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quillet {

namespace {

using Interval = std::pair<char32_t, char32_t>;

// The highest value decode_at takes from a multi-byte sequence. It keeps the numbers written by
// append_code_point within what RE2 accepts in an \x{...} escape.
constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

// Decodes one UTF-8 character at offset and advances past it. Ill-formed bytes decode as
// themselves (one byte each), so a malformed line still gets a deterministic reading.
char32_t decode_at(std::string_view text, size_t& offset) {
    // The offset must lie inside the text; the callers test that before they call.
    auto byte = static_cast<unsigned char>(text[offset]);
    size_t length = byte < 0x80 ? 1 : byte >> 5 == 0x6 ? 2 : byte >> 4 == 0xE ? 3 : 4;
    // A stray continuation byte, an impossible lead byte or a sequence cut off by the end of the
    // text counts as one character: a lone 0xFF gives U+00FF and moves on by one byte. The size
    // test also keeps the loop below inside the text.
    if (byte >= 0x80 && (byte < 0xC2 || byte > 0xF4 || offset + length > text.size())) {
        ++offset;
        return byte;
    }
    // The shifted mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
    // three, 0x07 for four. For C3 A9 this gives 3, and the loop makes it 3 << 6 | 0x29 = 0xE9.
    char32_t value = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t index = 1; index < length; ++index) {
        auto next = static_cast<unsigned char>(text[offset + index]);
        // A broken sequence uses up its first byte alone, so the bytes after it are decoded afresh
        // by the next call.
        if (next >> 6 != 0x2) {
            ++offset;
            return byte;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > MAX_CODE_POINT) {
        ++offset;
        return byte;
    }
    offset += length;
    return value;
}

// The hex form keeps a character from acting as RE2 syntax, inside or outside brackets: "."
// becomes \x{2E}.
void append_code_point(std::string& out, char32_t value) {
    out += fmt::format("\\x{{{:X}}}", static_cast<uint32_t>(value));
}

// A literal character outside brackets.
void append_literal(std::string& out, std::string_view text, size_t& offset) {
    auto byte = static_cast<unsigned char>(text[offset]);
    // ASCII punctuation, spaces and control characters are escaped, as many are RE2 operators.
    // Letters, digits, "/" and "_" stand for themselves and are copied.
    if (byte < 0x80 && !((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                         (byte >= 'A' && byte <= 'Z') || byte == '/' || byte == '_')) {
        append_code_point(out, byte);
        ++offset;
        return;
    }
    if (byte < 0x80) {
        out += static_cast<char>(byte);
        ++offset;
        return;
    }
    append_code_point(out, decode_at(text, offset));
}

// The ASCII members of git's POSIX classes (the C locale), or nothing for an unknown name.
std::optional<std::vector<Interval>> posix_class(std::string_view name) {
    // Names are compared exactly, so "ALPHA" is unknown and parse_bracket reports it. Both ends of
    // a range are included.
    if (name == "alnum")
        return std::vector<Interval>{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
    if (name == "alpha")
        return std::vector<Interval>{{'A', 'Z'}, {'a', 'z'}};
    if (name == "blank")
        return std::vector<Interval>{{' ', ' '}, {'\t', '\t'}};
    if (name == "cntrl")
        return std::vector<Interval>{{0, 31}, {127, 127}};
    if (name == "digit")
        return std::vector<Interval>{{'0', '9'}};
    if (name == "graph")
        return std::vector<Interval>{{33, 126}};
    if (name == "lower")
        return std::vector<Interval>{{'a', 'z'}};
    if (name == "print")
        return std::vector<Interval>{{32, 126}};
    // The first range ends at 47, which is "/"; without_separator later cuts it back to 33 to 46.
    if (name == "punct")
        return std::vector<Interval>{{33, 47}, {58, 64}, {91, 96}, {123, 126}};
    if (name == "space")
        return std::vector<Interval>{{'\t', '\r'}, {' ', ' '}};
    if (name == "upper")
        return std::vector<Interval>{{'A', 'Z'}};
    if (name == "xdigit")
        return std::vector<Interval>{{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
    return std::nullopt;
}

// Sorted, merged intervals with "/" removed: no class ever matches a separator.
std::vector<Interval> without_separator(std::vector<Interval> members) {
    // Sorting by lower end means each interval can touch or overlap just the last merged one, so a
    // single pass is enough.
    std::sort(members.begin(), members.end());
    std::vector<Interval> merged;
    for (const auto& member : members) {
        // The + 1 also joins ranges that merely touch: a-c and d-f become a-f. The maximum keeps
        // the longer end when one range lies within another.
        if (!merged.empty() && member.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, member.second);
        } else {
            merged.push_back(member);
        }
    }
    std::vector<Interval> result;
    for (const auto& [low, high] : merged) {
        // A range across "/" (47) is split around it: "+" to "9", 43 to 57, becomes 43 to 46 and
        // 48 to 57. A range holding "/" alone disappears.
        if (low <= U'/' && U'/' <= high) {
            if (low < U'/')
                result.emplace_back(low, U'/' - 1);
            if (high > U'/')
                result.emplace_back(U'/' + 1, high);
        } else {
            result.emplace_back(low, high);
        }
    }
    return result;
}

struct BracketResult {
    std::string expression;
    size_t end = 0;  // offset just past the closing "]"
};

// Parses a bracket expression whose "[" is at `start`. Returns nullopt when it is never closed
// (the "[" is then literal) or the unknown-class failure.
Result<std::optional<BracketResult>> parse_bracket(std::string_view text, size_t start) {
    size_t offset = start + 1;
    bool negated = false;
    // "first" stays true past the negation mark, so in "[!]a]" the first "]" is a member and the
    // second one closes.
    if (offset < text.size() && (text[offset] == '!' || text[offset] == '^')) {
        negated = true;
        ++offset;
    }
    std::vector<Interval> members;
    // The possible lower end of a range. It is empty at the start and after a class, and a "-"
    // there is an ordinary member.
    std::optional<char32_t> previous;
    bool first = true;
    while (true) {
        if (offset >= text.size())
            return std::nullopt;
        char current = text[offset];
        if (current == ']' && !first)
            break;
        first = false;
        // An escaped character is a plain member whatever it is, so "[\]]" holds just "]".
        if (current == '\\') {
            ++offset;
            if (offset >= text.size())
                return std::nullopt;
            char32_t value = decode_at(text, offset);
            members.emplace_back(value, value);
            previous = value;
        } else if (current == '-' && previous && offset + 1 < text.size() &&
                   text[offset + 1] != ']') {
            // Reached when "-" stands between two members; in "[-a]" and "[a-]" it is read as a
            // plain member instead. In "[a-c]" the "a" has already been added by itself, and
            // without_separator merges it with the range.
            ++offset;
            if (text[offset] == '\\') {
                ++offset;
                if (offset >= text.size())
                    return std::nullopt;
            }
            char32_t high = decode_at(text, offset);
            // A reversed range matches nothing, as in git.
            if (*previous <= high)
                members.emplace_back(*previous, high);
            previous = high;
        } else if (current == '[' && offset + 1 < text.size() && text[offset + 1] == ':') {
            size_t close = text.find(']', offset + 2);
            if (close == std::string_view::npos)
                return std::nullopt;
            // The offset + 3 test stops the opening ":" of "[:]" from also counting as the closing
            // one.
            if (close < offset + 3 || text[close - 1] != ':') {
                // No ":]": the "[" is an ordinary member.
                members.emplace_back(U'[', U'[');
                previous = U'[';
                ++offset;
                continue;
            }
            // For "[:digit:]" at offset 0, close is 8, so the name starts at 2 and is 8 - 1 - 2 =
            // 5 characters long.
            std::string_view name = text.substr(offset + 2, close - 1 - (offset + 2));
            auto ranges = posix_class(name);
            if (!ranges)
                return fail(fmt::format("Unknown character class [:{}:].", name));
            members.insert(members.end(), ranges->begin(), ranges->end());
            previous.reset();
            offset = close + 1;
        } else {
            char32_t value = decode_at(text, offset);
            members.emplace_back(value, value);
            previous = value;
        }
    }
    BracketResult result;
    result.end = offset + 1;
    auto intervals = without_separator(std::move(members));
    // "[/]" loses its sole member here, and RE2 has no empty class to write for it. A negated
    // "[!/]" goes on and becomes [^/].
    if (!negated && intervals.empty()) {
        result.expression = "[^\\x00-\\x{10FFFF}]";  // matches nothing
        return result;
    }
    result.expression = negated ? "[^" : "[";
    for (const auto& [low, high] : intervals) {
        append_code_point(result.expression, low);
        if (high != low) {
            result.expression += '-';
            append_code_point(result.expression, std::min(high, MAX_CODE_POINT));
        }
    }
    // The separator was taken out of the members, so a negated class must name it again or it
    // would match "/": "[!a]" becomes [^\x{61}/].
    if (negated)
        result.expression += "/";
    result.expression += ']';
    return result;
}

// git drops trailing spaces unless the last one is escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
    // Where the current run of spaces begins; any other character clears it, so at the end it
    // marks the trailing run.
    std::optional<size_t> first_trailing_space;
    for (size_t index = 0; index < line.size(); ++index) {
        if (line[index] == ' ') {
            if (!first_trailing_space)
                first_trailing_space = index;
            continue;
        }
        // Steps over the escaped character, so "a\" followed by two spaces keeps the first space
        // and drops the second. A line ending in a lone backslash comes back whole, for
        // parse_ignore_line to refuse.
        if (line[index] == '\\' && ++index >= line.size())
            return line;
        first_trailing_space.reset();
    }
    return first_trailing_space ? line.substr(0, *first_trailing_space) : line;
}

}  // namespace

Result<std::optional<IgnorePattern>> parse_ignore_line(std::string_view line) {
    IgnorePattern pattern;
    pattern.line = std::string(line);
    std::string_view text = trim_trailing_spaces(line);
    // A name that starts with "#" or "!" is written with a backslash before it; the first
    // character is then the backslash, and neither test applies.
    if (text.empty() || text.front() == '#')
        return std::nullopt;
    if (text.front() == '!') {
        pattern.effect = RuleEffect::Reinclude;
        text.remove_prefix(1);
    }
    if (!text.empty() && text.back() == '/') {
        pattern.target = RuleTarget::FoldersOnly;
        text.remove_suffix(1);
    }
    // Lines such as "/" or "!" have nothing left to match. The check also makes the front() call
    // below valid.
    if (text.empty())
        return std::nullopt;
    // Tested after the trailing "/" is gone and before the leading one is: "build/" matches at any
    // depth, while "/build" is tied to the folder.
    bool anchored = text.find('/') != std::string_view::npos;
    if (text.front() == '/')
        text.remove_prefix(1);

    std::string& out = pattern.expression;
    // The optional prefix lets "build" match both "build" and "a/b/build", but not "rebuild".
    if (!anchored)
        out = "(?:.*/)?";
    size_t offset = 0;
    while (offset < text.size()) {
        char current = text[offset];
        if (current == '\\') {
            if (offset + 1 >= text.size())
                return fail("Ignore pattern ends with a lone backslash.");
            ++offset;
            // The escaped character goes straight to append_literal, so "\*" gives \x{2A} and not
            // a wildcard.
            append_literal(out, text, offset);
        } else if (current == '*') {
            size_t run_end = text.find_first_not_of('*', offset);
            if (run_end == std::string_view::npos)
                run_end = text.size();
            bool at_start = offset == 0 || text[offset - 1] == '/';
            bool at_end = run_end == text.size() || text[run_end] == '/';
            // "**" crosses folders when it fills a whole piece of an anchored line. In "a**b", or
            // as a line of its own, the run acts like a single "*".
            if (anchored && run_end - offset >= 2 && at_start && at_end) {
                if (run_end == text.size()) {
                    out += ".*";
                    offset = run_end;
                } else {
                    out += "(?:.*/)?";
                    offset = run_end + 1;
                }
            } else {
                out += "[^/]*";
                offset = run_end;
            }
        } else if (current == '?') {
            out += "[^/]";
            ++offset;
        } else if (current == '[') {
            auto bracket = TRY(parse_bracket(text, offset));
            if (bracket) {
                out += bracket->expression;
                offset = bracket->end;
            } else {
                // Consumes the "[" alone; what follows keeps its usual meaning, so the "*" in
                // "[a*" is still a wildcard.
                append_literal(out, text, offset);
            }
        } else {
            append_literal(out, text, offset);
        }
    }
    return pattern;
}

}  // namespace quillet
