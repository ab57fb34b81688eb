// Fuzz target for the gitignore line parser and the compiled rule sets. The input is an ignore
// file's text, then a NUL byte, then one path per line. Beyond not crashing, the target checks
// what must hold for any input: parsing and matching are deterministic, the set's single pass
// agrees with asking each rule in turn, a "!" line mirrors its plain line, a rule set that
// ignores letter case answers the same for a path in either case, and an answer for a path
// also stands for it when its ancestors are asked too.
#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "indexing/ignore_pattern.h"
#include "indexing/ignore_rules.h"

namespace {

using namespace quillet;

void require(bool condition) {
    if (!condition)
        std::abort();
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

RE2::Options options_for(LetterCase letter_case) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(letter_case == LetterCase::Sensitive);
    options.set_dot_nl(true);
    options.set_log_errors(false);
    return options;
}

// The answer by asking each accepted rule on its own, last first.
IgnoreMatch answer_rule_by_rule(const std::vector<IgnorePattern>& patterns,
                                const std::vector<std::unique_ptr<RE2>>& singles,
                                std::string_view path, EntryKind kind) {
    if (path.empty())
        return IgnoreMatch::None;
    for (size_t index = patterns.size(); index-- > 0;) {
        if (kind == EntryKind::File && patterns[index].target == RuleTarget::FoldersOnly)
            continue;
        if (RE2::FullMatch(path, *singles[index]))
            return patterns[index].effect == RuleEffect::Reinclude ? IgnoreMatch::Reinclude
                                                                   : IgnoreMatch::Ignore;
    }
    return IgnoreMatch::None;
}

void check_line(std::string_view line) {
    auto first = parse_ignore_line(line);
    auto second = parse_ignore_line(line);
    require(first.has_value() == second.has_value());
    if (!first) {
        require(first.error() == second.error());
        return;
    }
    require(first->has_value() == second->has_value());
    if (!first->has_value())
        return;
    const IgnorePattern& pattern = **first;
    require(pattern.expression == (*second)->expression && pattern.effect == (*second)->effect &&
            pattern.target == (*second)->target);
    // "!" in front of a plain line re-includes exactly what the line ignores.
    if (pattern.effect == RuleEffect::Ignore && !line.starts_with('!') && !line.starts_with('#')) {
        auto negated = parse_ignore_line("!" + std::string(line));
        require(negated && negated->has_value());
        require((*negated)->effect == RuleEffect::Reinclude &&
                (*negated)->target == pattern.target &&
                (*negated)->expression == pattern.expression);
    }
}

void check_rules(std::string_view text, const std::vector<std::string_view>& paths,
                 LetterCase letter_case) {
    IgnoreRulesBuilder builder("/root", letter_case);
    std::vector<std::string> failures = builder.add_text(text, "fuzz");
    auto rules = std::move(builder).build();
    if (!rules)
        return;

    // The accepted rules, parsed again here for the rule-by-rule answer. Compiling a rule costs
    // much more than matching it, so only the letter-case-sensitive set is compared this way.
    std::vector<IgnorePattern> patterns;
    std::vector<std::unique_ptr<RE2>> singles;
    if (letter_case == LetterCase::Sensitive) {
        std::string_view body = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
        size_t refused = 0;
        for (std::string_view line : split_lines(body)) {
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            auto parsed = parse_ignore_line(line);
            if (!parsed) {
                ++refused;
                continue;
            }
            if (!parsed->has_value())
                continue;
            auto single = std::make_unique<RE2>((*parsed)->expression, options_for(letter_case));
            if (!single->ok()) {
                ++refused;
                continue;
            }
            patterns.push_back(std::move(**parsed));
            singles.push_back(std::move(single));
        }
        // Every refused line is reported, once.
        require(refused == failures.size());
    }

    for (std::string_view path : paths) {
        std::string relative = relative_to_root("/root", path);
        for (EntryKind kind : {EntryKind::File, EntryKind::Folder}) {
            IgnoreMatch answer = rules->match(path, kind);
            require(rules->match(path, kind) == answer);
            if (letter_case == LetterCase::Sensitive)
                require(answer == answer_rule_by_rule(patterns, singles, relative, kind));
            // The same path given under the root, absolute.
            if (!relative.empty())
                require(rules->match("/root/" + relative, kind) == answer);
            // Lower-casing a relative path cannot move it under or out of the root.
            if (letter_case == LetterCase::Insensitive && !relative.starts_with('/'))
                require(rules->match(ascii_lower(relative), kind) == answer);
            IgnoreMatch with_ancestors = rules->match_or_ancestors(path, kind);
            if (answer != IgnoreMatch::None)
                require(with_ancestors == answer);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t separator = input.find('\0');
    std::string_view text = input.substr(0, separator);
    std::vector<std::string_view> paths;
    if (separator != std::string_view::npos)
        paths = split_lines(input.substr(separator + 1));
    // Rule compilation dominates the cost of an input; a few rules and paths find the same faults.
    if (paths.size() > 8)
        paths.resize(8);
    for (size_t lines = 0, at = 0; (at = text.find('\n', at)) != std::string_view::npos; ++at) {
        if (++lines == 16) {
            text = text.substr(0, at);
            break;
        }
    }
    for (std::string_view line : split_lines(text))
        check_line(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
    check_rules(text, paths, LetterCase::Sensitive);
    check_rules(text, paths, LetterCase::Insensitive);
    return 0;
}
