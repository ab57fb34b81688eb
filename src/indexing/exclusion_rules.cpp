// Validation and compilation of exclusion rules. Both run every pattern through the same
// normalisation, so a pattern that validates is exactly the rule the index later applies.
#include "indexing/exclusion_rules.h"

#include "base/text.h"

#include <set>

namespace quillet {

namespace {

// Turns the exclusion patterns in the index settings into two compiled rule sets, one for folders
// and one for files, and answers whether a path is excluded, re-included or untouched. Each
// pattern goes through normalize_exclusion_pattern and then add_exclusion_pattern into a builder,
// which is consumed to give the finished rules. Validation takes the same route and discards the
// result, keeping only success or the first error. The functions share no mutable state; failures
// travel back as Result values.
constexpr std::string_view LIMITS_MESSAGE = "Use at most 100 exclusion lists and 5,000 patterns.";
constexpr std::string_view LIST_FIELDS_MESSAGE =
    "Exclusion lists need unique IDs and a name of up to 200 characters.";

std::string pattern_message(std::string_view trimmed) {
    return "Invalid exclusion pattern " + std::string(trimmed) +
           ". Use project-relative / paths or globs.";
}

// Compares whole pieces between slashes, so "a/../b" is caught as "a", "..", "b", while "a..b/c"
// passes. A trailing slash yields one last empty piece, which is harmless.
bool has_parent_piece(std::string_view pattern) {
    size_t start = 0;
    while (true) {
        size_t slash = pattern.find('/', start);
        std::string_view piece = pattern.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (piece == "..")
            return true;
        if (slash == std::string_view::npos)
            return false;
        start = slash + 1;
    }
}

Result<void> add_patterns(IgnoreRulesBuilder& rules, const std::vector<std::string>& entries,
                          PatternKind kind) {
    for (const auto& entry : entries)
        TRY(add_exclusion_pattern(rules, entry, kind));
    return {};
}

ExclusionMatch exclusion_answer(IgnoreMatch answer) {
    switch (answer) {
        case IgnoreMatch::None:
            return ExclusionMatch::None;
        case IgnoreMatch::Ignore:
            return ExclusionMatch::Exclude;
        case IgnoreMatch::Reinclude:
            return ExclusionMatch::Include;
    }
    // Reached only if the value is none of the listed enumerators; it keeps the return defined and
    // treats such an answer as no match.
    return ExclusionMatch::None;
}

// The rules of one kind: the enabled lists in order, then the user's own patterns.
Result<IgnoreRules> compile_rule_set(std::string_view root, const IndexSettings& settings,
                                     PatternKind kind) {
    IgnoreRulesBuilder rules{std::string(root), LetterCase::Insensitive};
    for (const auto& list : settings.profiles) {
        // Disabled lists add no rules here, although validate_index_settings still checks them.
        if (!list.enabled)
            continue;
        TRY(add_patterns(
            rules, kind == PatternKind::Folder ? list.folder_patterns : list.file_patterns, kind));
    }
    // The user's own patterns go in last because, in gitignore-style rules, a later match
    // overrides an earlier one.
    TRY(add_patterns(
        rules, kind == PatternKind::Folder ? settings.folder_patterns : settings.file_patterns,
        kind));
    return std::move(rules).build();
}

// The blank tests use trimmed text, so an id or name made only of spaces is refused, but
// uniqueness compares ids exactly as stored.
bool list_fields_valid(const ExclusionProfile& list, const std::set<std::string_view>& seen_ids) {
    return !trim_unicode_whitespace(list.id).empty() &&
           list.id.size() <= MAX_EXCLUSION_LIST_ID_BYTES && !seen_ids.contains(list.id) &&
           !trim_unicode_whitespace(list.name).empty() &&
           list.name.size() <= MAX_EXCLUSION_LIST_NAME_BYTES &&
           list.description.size() <= MAX_EXCLUSION_LIST_DESCRIPTION_BYTES;
}

}  // namespace

// Three outcomes: a line to add, no value for a blank entry or a # comment, or a failure. For
// example "  node_modules " becomes "node_modules/" as a folder pattern and "node_modules" as a
// file pattern.
Result<std::optional<std::string>> normalize_exclusion_pattern(std::string_view entry,
                                                               PatternKind kind) {
    std::string_view trimmed = trim_unicode_whitespace(entry);
    if (trimmed.empty() || trimmed.front() == '#')
        return std::nullopt;
    if (trimmed.size() > MAX_EXCLUSION_PATTERN_BYTES)
        return fail(pattern_message(trimmed));
    // The explicit length 5 is needed because the set begins with a NUL, at which a plain literal
    // would end and leave nothing to search for. The colon rules out drive paths such as C:/work.
    if (trimmed.find_first_of(std::string_view("\0\n\r:\\", 5)) != std::string_view::npos) {
        return fail(pattern_message(trimmed));
    }
    // Backslashes were refused above, so splitting on / alone is enough to find every parent step.
    if (has_parent_piece(trimmed))
        return fail(pattern_message(trimmed));
    std::string line(trimmed);
    // The trailing slash restricts the rule to folders. It is added after the length check, so the
    // resulting line can be one byte over the limit.
    if (kind == PatternKind::Folder && !line.ends_with('/'))
        line += '/';
    return line;
}

Result<void> add_exclusion_pattern(IgnoreRulesBuilder& rules, std::string_view entry,
                                   PatternKind kind) {
    auto line = TRY(normalize_exclusion_pattern(entry, kind));
    if (!line)
        return {};
    auto added = rules.add_line(*line);
    if (!added)
        return fail("Invalid exclusion pattern " + *line + ": " + added.error());
    return {};
}

// Sizes are checked before any pattern is compiled, which bounds the work below. The total counts
// raw entries, including blank ones, comments and those of disabled lists.
Result<void> validate_index_settings(const IndexSettings& settings) {
    size_t entries = settings.folder_patterns.size() + settings.file_patterns.size();
    for (const auto& list : settings.profiles) {
        entries += list.folder_patterns.size() + list.file_patterns.size();
    }
    if (settings.profiles.size() > MAX_EXCLUSION_LISTS || entries > MAX_EXCLUSION_PATTERN_ENTRIES) {
        return fail(std::string(LIMITS_MESSAGE));
    }
    std::set<std::string_view> seen_ids;
    for (const auto& list : settings.profiles) {
        if (!list_fields_valid(list, seen_ids))
            return fail(std::string(LIST_FIELDS_MESSAGE));
        // The set holds views into the settings' own strings, which outlive this loop.
        seen_ids.insert(list.id);
        // Each list is compiled alone, enabled or not, so a bad pattern in a disabled list is
        // reported now rather than when it is switched on.
        IgnoreRulesBuilder folder_rules(".", LetterCase::Insensitive);
        TRY(add_patterns(folder_rules, list.folder_patterns, PatternKind::Folder));
        TRY(std::move(folder_rules).build());
        IgnoreRulesBuilder file_rules(".", LetterCase::Insensitive);
        TRY(add_patterns(file_rules, list.file_patterns, PatternKind::File));
        TRY(std::move(file_rules).build());
    }
    // Covers what the loop leaves out: the user's own patterns, and the enabled lists combined.
    TRY(compile_exclusion_matcher(".", settings));
    return {};
}

// Checks patterns but not list counts or ids; those rules are held by validate_index_settings.
Result<ExclusionMatcher> compile_exclusion_matcher(std::string_view root,
                                                   const IndexSettings& settings) {
    auto folder_rules = TRY(compile_rule_set(root, settings, PatternKind::Folder));
    auto file_rules = TRY(compile_rule_set(root, settings, PatternKind::File));
    return ExclusionMatcher{std::move(folder_rules), std::move(file_rules)};
}

ExclusionMatch match_path(const IgnoreRules& rule_set, std::string_view path, EntryKind kind) {
    return exclusion_answer(rule_set.match(path, kind));
}

// Also consults parent folders, so a file inside an excluded folder can be caught through that
// folder's rule.
ExclusionMatch match_path_or_ancestors(const IgnoreRules& rule_set, std::string_view path,
                                       EntryKind kind) {
    return exclusion_answer(rule_set.match_or_ancestors(path, kind));
}

}  // namespace quillet
