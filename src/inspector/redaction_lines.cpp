// Indexing the lines of a text for redaction: one forward pass reads each line once, and the
// answers that depend on later lines are filled in backwards from the last line.
#include "inspector/redaction_lines.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace quillet {

namespace {

constexpr std::string_view OPENING_BOUNDARY = "-----begin ";
constexpr std::string_view CLOSING_BOUNDARY = "-----end ";
constexpr std::string_view PUTTY_MAC = "private-mac:";

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `text` begins with `lower` (lower case) in any ASCII letter case.
bool starts_with_folded(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size())
        return false;
    for (size_t i = 0; i < lower.size(); ++i)
        if (ascii_lower(text[i]) != lower[i])
            return false;
    return true;
}

bool is_indentation(char c) {
    return c == ' ' || c == '\t';
}

// A Markdown code fence: its mark ('`' or '~'), how many of them, and whether anything but
// spaces and tabs follows them on the line.
struct Fence : FenceRun {
    bool bare = false;
};

// The fence that `line` holds after its indentation `depth`, if any: a run of three or more of
// one mark. A backtick fence whose info string holds a backtick is inline code, not a fence.
std::optional<Fence> fence_of(std::string_view line, size_t depth) {
    if (depth >= line.size() || (line[depth] != '`' && line[depth] != '~'))
        return std::nullopt;
    char mark = line[depth];
    size_t end = line.find_first_not_of(mark, depth);
    if (end == std::string_view::npos)
        end = line.size();
    if (end - depth < 3)
        return std::nullopt;
    std::string_view rest = line.substr(end);
    if (mark == '`' && rest.find('`') != std::string_view::npos)
        return std::nullopt;
    bool bare = rest.find_first_not_of(" \t") == std::string_view::npos;
    return Fence{{.mark = mark, .length = end - depth}, bare};
}

// Which list markers open an item: YAML's dash alone, or Markdown's bullets ("-", "*" or "+") and
// ordinals (up to nine digits and "." or ")").
enum class ListMarkers { Yaml, Markdown };

// The length of the list marker at `at` (a marker needs a blank after it), or 0 for none.
size_t marker_length(std::string_view line, size_t at, ListMarkers markers) {
    size_t end = at;
    if (end < line.size() && (line[end] == '-' || (markers == ListMarkers::Markdown &&
                                                   (line[end] == '*' || line[end] == '+')))) {
        ++end;
    } else if (markers == ListMarkers::Markdown) {
        while (end < line.size() && end - at < 9 && line[end] >= '0' && line[end] <= '9')
            ++end;
        if (end == at || end >= line.size() || (line[end] != '.' && line[end] != ')'))
            return 0;
        ++end;
    }
    if (end == at || end >= line.size() || !is_indentation(line[end]))
        return 0;
    return end - at;
}

// The column after the list markers that open `line` from its indentation `depth` on, and the
// blanks after each: "- password:" holds its key at column 2, and so does "- - password:" at
// column 4. `depth` itself when the line opens no list item.
size_t item_column(std::string_view line, size_t depth, ListMarkers markers) {
    size_t column = depth;
    while (size_t length = marker_length(line, column, markers)) {
        column += length;
        while (column < line.size() && is_indentation(line[column]))
            ++column;
    }
    return column;
}

}  // namespace

std::optional<FenceRun> fence_opening(std::string_view rest) {
    std::optional<Fence> fence = fence_of(rest, 0);
    if (!fence)
        return std::nullopt;
    return static_cast<FenceRun>(*fence);
}

std::optional<FenceRun> key_line_fence(std::string_view rest) {
    std::optional<FenceRun> fence = fence_opening(rest);
    if (!fence)
        return std::nullopt;
    size_t at = rest.find_first_not_of(" \t", fence->length);
    if (at == std::string_view::npos)
        return fence;
    auto is_info = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.' || c == '_' || c == '#';
    };
    size_t word_end = at;
    while (word_end < rest.size() && is_info(rest[word_end]))
        ++word_end;
    if (word_end == at || rest.find_first_not_of(" \t", word_end) != std::string_view::npos)
        return std::nullopt;
    return fence;
}

namespace {

// A code block open while the lines are read: the line that opened it, its fence, the deepest
// indentation of a line that may close it (NONE for any), and the key lines inside its body whose
// own blocks end with it.
struct OpenBlock {
    size_t line = 0;
    FenceRun fence;
    size_t deepest_closer = 0;
    std::vector<size_t> keys;
};

}  // namespace

RedactionLines::RedactionLines(std::string_view text, std::span<const size_t> key_fences) {
    std::vector<bool> blank;
    std::vector<bool> backslash;
    std::vector<bool> mac;
    // Markdown pairs fences in order. The block open at the current line, and while it was opened
    // by a fence line, a block that a key's fence opened inside its body: the body is an example
    // of a note, whose key keeps its value there.
    std::optional<OpenBlock> outer;
    std::optional<OpenBlock> inner;
    auto finish = [&](const OpenBlock& block, size_t body_end) {
        m_fenced_body_end[block.line] = std::max(block.line, body_end);
        for (size_t key : block.keys)
            m_fenced_body_end[key] = std::max(key, body_end);
    };
    size_t next_key_fence = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t line_break = text.find_first_of("\r\n", start);
        size_t end = line_break == std::string_view::npos ? text.size() : line_break;
        std::string_view line = text.substr(start, end - start);
        size_t depth = 0;
        while (depth < line.size() && is_indentation(line[depth]))
            ++depth;
        // Whether the line holds a closing boundary, and whether one comes after its last opening.
        bool closing = false;
        bool closes_last = false;
        for (size_t at = line.find("-----"); at != std::string_view::npos;
             at = line.find("-----", at + 1)) {
            if (starts_with_folded(line.substr(at), CLOSING_BOUNDARY)) {
                closing = true;
                closes_last = true;
            } else if (starts_with_folded(line.substr(at), OPENING_BOUNDARY)) {
                closes_last = false;
            }
        }
        m_start.push_back(start);
        m_end.push_back(end);
        m_closing.push_back(closing);
        m_closes_last.push_back(closes_last);
        m_indent.push_back(depth);
        m_key_column.push_back(item_column(line, depth, ListMarkers::Yaml));
        m_item_column.push_back(item_column(line, depth, ListMarkers::Markdown));
        // Blank as the patterns' white space reads it: a line of form feeds, vertical tabs or
        // other Unicode white space is crossed between a key and its value like an empty one.
        blank.push_back(is_blank(line));
        backslash.push_back(line.ends_with('\\'));
        mac.push_back(starts_with_folded(line.substr(depth), PUTTY_MAC));
        size_t index = m_start.size() - 1;
        m_fenced_body_end.push_back(NONE);
        m_closes_block.push_back(false);
        std::optional<FenceRun> key_fence;
        while (next_key_fence < key_fences.size() && key_fences[next_key_fence] < end) {
            size_t at = key_fences[next_key_fence++];
            if (at >= start && !key_fence)
                key_fence = key_line_fence(text.substr(at, end - at));
        }
        std::optional<Fence> fence = fence_of(line, depth);
        auto closes = [&](const OpenBlock& block) {
            return fence && fence->bare && fence->mark == block.fence.mark &&
                   fence->length >= block.fence.length && depth <= block.deepest_closer;
        };
        auto key_block = [&] {
            return OpenBlock{.line = index,
                             .fence = *key_fence,
                             .deepest_closer = m_item_column.back() + 3,
                             .keys = {}};
        };
        if (outer && closes(*outer)) {
            if (inner)
                finish(*inner, index - 1);
            finish(*outer, index - 1);
            outer.reset();
            inner.reset();
            m_closes_block[index] = true;
        } else if (outer) {
            if (inner && closes(*inner)) {
                finish(*inner, index - 1);
                inner.reset();
                m_closes_block[index] = true;
            } else if (key_fence) {
                if (inner)
                    inner->keys.push_back(index);
                else if (outer->deepest_closer != NONE)
                    outer->keys.push_back(index);
                else
                    inner = key_block();
            }
        } else if (fence) {
            outer = OpenBlock{.line = index, .fence = *fence, .deepest_closer = NONE, .keys = {}};
            if (key_fence)
                outer->keys.push_back(index);
        } else if (key_fence) {
            outer = key_block();
        }
        if (line_break == std::string_view::npos)
            break;
        start = line_break + 1;
        if (text[line_break] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }

    size_t count = m_start.size();
    if (inner)
        finish(*inner, count - 1);
    if (outer)
        finish(*outer, count - 1);
    // The last line that is not blank at or before each line; a blank first line has none.
    std::vector<size_t> previous_filled(count, NONE);
    for (size_t i = 0; i < count; ++i)
        previous_filled[i] = !blank[i] ? i : i > 0 ? previous_filled[i - 1] : NONE;

    m_next_filled.assign(count, NONE);
    m_next_closing.assign(count, NONE);
    m_next_mac.assign(count, NONE);
    m_continued.assign(count, 0);
    m_block_scalar_end.assign(count, 0);
    m_detached_node_end.assign(count, 0);
    m_indented_below_end.assign(count, 0);
    // Lines after the current one that are not blank, each no deeper than the one pushed after
    // it: for any depth, the first later line that is as deep or shallower is among them, the
    // last pushed of those that are, since the lines between are deeper and cannot have taken it
    // off. The first of them as deep as the current line or shallower ends its block.
    std::vector<size_t> shallower;
    auto first_within = [&](size_t depth) {
        auto after = std::upper_bound(shallower.begin(), shallower.end(), depth,
                                      [&](size_t d, size_t line) { return d < m_indent[line]; });
        return after == shallower.begin() ? count : *(after - 1);
    };
    for (size_t i = count; i-- > 0;) {
        bool last = i + 1 == count;
        m_next_closing[i] = m_closing[i] ? i : last ? NONE : m_next_closing[i + 1];
        m_next_mac[i] = mac[i] ? i : last ? NONE : m_next_mac[i + 1];
        m_continued[i] = backslash[i] && !last ? m_continued[i + 1] : i;
        m_next_filled[i] = last ? NONE : !blank[i + 1] ? i + 1 : m_next_filled[i + 1];
        if (blank[i]) {
            m_block_scalar_end[i] = i;
            m_detached_node_end[i] = i;
            m_indented_below_end[i] = i;
            continue;
        }
        size_t key = i > 0 ? previous_filled[i - 1] : NONE;
        size_t key_depth = key == NONE ? m_indent[i] : m_key_column[key];
        m_detached_node_end[i] = std::max(i, previous_filled[first_within(key_depth) - 1]);
        m_indented_below_end[i] = std::max(i, previous_filled[first_within(m_item_column[i]) - 1]);
        while (!shallower.empty() && m_indent[shallower.back()] > m_indent[i])
            shallower.pop_back();
        size_t block_end = shallower.empty() ? count : shallower.back();
        m_block_scalar_end[i] = std::max(i, previous_filled[block_end - 1]);
        shallower.push_back(i);
    }
}

size_t RedactionLines::line_of(size_t offset) const {
    auto after = std::upper_bound(m_start.begin(), m_start.end(), offset);
    return static_cast<size_t>(after - m_start.begin()) - 1;
}

size_t RedactionLines::start_of(size_t line) const {
    return m_start[line];
}

size_t RedactionLines::end_of(size_t line) const {
    return m_end[line];
}

std::optional<size_t> RedactionLines::next_filled(size_t line) const {
    if (m_next_filled[line] == NONE)
        return std::nullopt;
    return m_next_filled[line];
}

bool RedactionLines::deeper_than_key(size_t line, size_t key_line) const {
    return m_indent[line] > m_key_column[key_line];
}

std::optional<size_t> RedactionLines::pem_block_end(size_t line) const {
    if (m_closes_last[line])
        return line;
    if (line + 1 == m_start.size() || m_next_closing[line + 1] == NONE)
        return std::nullopt;
    return m_next_closing[line + 1];
}

std::optional<size_t> RedactionLines::putty_key_end(size_t line) const {
    if (line + 1 == m_start.size() || m_next_mac[line + 1] == NONE)
        return std::nullopt;
    return m_next_mac[line + 1];
}

size_t RedactionLines::block_scalar_end(size_t line) const {
    return m_block_scalar_end[line];
}

size_t RedactionLines::detached_node_end(size_t line) const {
    return m_detached_node_end[line];
}

std::optional<size_t> RedactionLines::fenced_body_end(size_t line) const {
    if (m_fenced_body_end[line] == NONE)
        return std::nullopt;
    return m_fenced_body_end[line];
}

bool RedactionLines::fence_under_key(size_t line, size_t key_line) const {
    return m_indent[line] <= m_item_column[key_line] + 3;
}

bool RedactionLines::closes_block(size_t line) const {
    return m_closes_block[line];
}

size_t RedactionLines::indented_below_end(size_t key_line) const {
    return m_indented_below_end[key_line];
}

size_t RedactionLines::continued(size_t line) const {
    return m_continued[line];
}

}  // namespace quillet
