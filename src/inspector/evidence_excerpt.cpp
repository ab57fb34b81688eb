// Excerpt compaction, signature lines and JSON manifest summaries.
#include "inspector/evidence_excerpt.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>
#include <vector>

#include "base/json_value.h"
#include "base/text.h"
#include "inspector/inspector_privacy.h"
#include "inspector/name_rules.h"

namespace quillet {

namespace {

// Reduces project files to short excerpts by choosing candidate lines in order of priority and
// then filling a byte limit with them. Source files contribute only the lines that signature_line
// accepts, while other text contributes its opening, its headings and then the remainder. A JSON
// manifest is first turned into summary lines, which then go through compact_excerpt like ordinary
// text, so the limit is enforced in one place. No state is kept between calls.
constexpr size_t HEAD_LINES = 6;
// Ends an excerpt before a mere scrap of a line is added, and keeps `room - 1` in compact_excerpt
// from wrapping below zero.
constexpr size_t MIN_ROOM_BYTES = 16;
constexpr size_t MANIFEST_VALUE_MAX_BYTES = 120;
constexpr size_t MANIFEST_LISTED_NAMES = 24;
constexpr size_t MANIFEST_NAME_MAX_BYTES = 80;

constexpr std::array<std::string_view, 3> WHOLE_PREFIXES = {"import ", "use ", "#include "};
constexpr std::array<std::string_view, 11> CUT_PREFIXES = {
    "export ",    "pub ",  "fn ",   "def ",     "class ",   "interface ",
    "namespace ", "type ", "func ", "package ", "function "};

constexpr std::array<std::string_view, 4> MANIFEST_VALUE_KEYS = {"name", "productName", "version",
                                                                 "type"};
constexpr std::array<std::string_view, 7> MANIFEST_LIST_KEYS = {
    "dependencies", "devDependencies", "peerDependencies", "require", "imports", "scripts",
    "tasks"};

// The non-empty trimmed lines of `text`.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text, LineTrim::Whitespace);
    std::erase_if(lines, [](std::string_view line) { return line.empty(); });
    return lines;
}

}  // namespace

std::optional<std::string> signature_line(std::string_view line) {
    for (std::string_view prefix : WHOLE_PREFIXES) {
        if (line.starts_with(prefix))
            return std::string(line);
    }
    for (std::string_view prefix : CUT_PREFIXES) {
        if (line.starts_with(prefix)) {
            // Without any of these characters the search gives npos and the whole line is kept.
            // "pub fn run() {" becomes "pub fn run()".
            std::string_view kept = line.substr(0, line.find_first_of("=;{"));
            return std::string(trim_unicode_whitespace(kept));
        }
    }
    return std::nullopt;
}

std::string compact_excerpt(std::string_view text, size_t limit, SourceMode mode) {
    // Source mode skips this shortcut, so even a short source file is reduced to its signatures.
    // Text returned here keeps its blank and repeated lines.
    if (mode == SourceMode::Off && text.size() <= limit)
        return std::string(trim_unicode_whitespace(text));

    std::vector<std::string_view> lines = trimmed_lines(text);
    std::vector<std::string> chosen;
    if (mode == SourceMode::On) {
        for (std::string_view line : lines) {
            if (auto signature = signature_line(line))
                chosen.push_back(std::move(*signature));
        }
    } else {
        size_t head = std::min(lines.size(), HEAD_LINES);
        for (size_t i = 0; i < head; ++i)
            chosen.emplace_back(lines[i]);
        // Scans the opening lines again and leaves headings for the loop below to add a second
        // time; the `used` check drops these repeats.
        for (std::string_view line : lines) {
            if (line.starts_with('#'))
                chosen.emplace_back(line);
        }
        for (size_t i = head; i < lines.size(); ++i)
            chosen.emplace_back(lines[i]);
    }

    std::string excerpt;
    // Holds views into the strings of `chosen`, which must not change during the loop. Whole lines
    // are compared, so two long lines that differ only after the cut both appear.
    std::unordered_set<std::string_view> used;
    for (const std::string& line : chosen) {
        if (!used.insert(line).second)
            continue;
        // With a limit of 100 and 80 bytes written, room is 20: the line gets at most 19 bytes and
        // its line break the last one. At 90 bytes written, room is 10 and the loop stops.
        size_t room = limit > excerpt.size() ? limit - excerpt.size() : 0;
        if (room < MIN_ROOM_BYTES)
            break;
        excerpt += utf8_prefix(line, std::min(room - 1, EXCERPT_LINE_MAX_BYTES));
        excerpt += '\n';
    }
    return std::string(trim_unicode_whitespace(excerpt));
}

bool is_json_manifest_name(std::string_view lower_name) {
    return lower_name == "deno.json" || lower_name == "package.json" ||
           lower_name == "composer.json" || lower_name == WEB_VIEW_SHELL_CONFIG_NAME;
}

std::optional<std::string> summarize_json_manifest(std::string_view text, size_t limit) {
    Result<json::JsonValue> parsed = json::parse_json(text);
    if (!parsed)
        return std::nullopt;
    std::vector<std::string> lines;
    if (parsed->is_object()) {
        for (std::string_view key : MANIFEST_VALUE_KEYS) {
            const json::JsonValue* value = parsed->find(key);
            if (value == nullptr || !value->is_string())
                continue;
            const std::string& text_value = value->as_string();
            // An overlong value is left out rather than cut, and one with a line break would
            // spread over several summary lines.
            if (text_value.size() <= MANIFEST_VALUE_MAX_BYTES &&
                text_value.find_first_of("\r\n") == std::string::npos)
                lines.push_back(std::string(key) + ": " + text_value);
        }
        for (std::string_view key : MANIFEST_LIST_KEYS) {
            const json::JsonValue* value = parsed->find(key);
            if (value == nullptr || !value->is_object())
                continue;
            // A repeated member counts once, as a map of the object would hold it.
            std::set<std::string_view> names;
            for (const auto& member : value->members())
                names.insert(member.first);
            // The count covers every distinct name, including those not listed: 30 names give "(30
            // entries)" followed by at most 24.
            std::string line =
                std::string(key) + " (" + std::to_string(names.size()) + " entries): ";
            size_t taken = 0;
            bool first = true;
            for (std::string_view name : names) {
                // Counts names visited, not names written, so a name skipped below still uses up
                // one of the 24 places.
                if (taken++ == MANIFEST_LISTED_NAMES)
                    break;
                if (name.size() > MANIFEST_NAME_MAX_BYTES || contains_sensitive_text(name))
                    continue;
                // A flag rather than the position decides the comma, because the leading names may
                // have been skipped.
                if (!first)
                    line += ", ";
                line += name;
                first = false;
            }
            lines.push_back(std::move(line));
        }
    }
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += lines[i];
    }
    // Source mode would discard these lines, as "name: x" is no signature. Valid JSON with none of
    // the known keys, or an array, gives an empty string here rather than nothing.
    return compact_excerpt(joined, limit, SourceMode::Off);
}

}  // namespace quillet
