// Exclusion rules of the index settings: the exclusion lists and the user's own folder and file
// patterns, validated with their limits and compiled into two case-insensitive rule sets per
// root folder. The index walk and the assistant's exclusion check query them per entry.
#pragma once

#include "base/result.h"
#include "indexing/ignore_rules.h"
#include "records/index_settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

constexpr size_t MAX_EXCLUSION_LISTS = 100;
constexpr size_t MAX_EXCLUSION_PATTERN_ENTRIES = 5000;
constexpr size_t MAX_EXCLUSION_PATTERN_BYTES = 1024;
constexpr size_t MAX_EXCLUSION_LIST_ID_BYTES = 100;
constexpr size_t MAX_EXCLUSION_LIST_NAME_BYTES = 200;
constexpr size_t MAX_EXCLUSION_LIST_DESCRIPTION_BYTES = 2000;

enum class PatternKind { Folder, File };

// The answer of one rule set: no rule matches, or the deciding rule excludes or ("!") includes.
enum class ExclusionMatch { None, Exclude, Include };

// The compiled rules for one root folder. Holds nothing of the settings it came from.
struct ExclusionMatcher {
    IgnoreRules folder_rules;  // every rule matches folders only
    IgnoreRules file_rules;
};

// Normalises one pattern entry: trimmed; nullopt for a blank or "#" entry; "/" appended to a
// folder pattern. Fails with "Invalid exclusion pattern " + trimmed pattern + ". Use
// project-relative / paths or globs." when it is over 1,024 bytes, holds NUL, CR, LF, ":" or
// "\", or has a ".." piece between "/".
Result<std::optional<std::string>> normalize_exclusion_pattern(std::string_view entry,
                                                               PatternKind kind);

// Normalises an entry and adds it to `rules`. Besides the failures above, a line the parser
// refuses fails with "Invalid exclusion pattern " + normalised line + ": " + parser's text.
Result<void> add_exclusion_pattern(IgnoreRulesBuilder& rules, std::string_view entry,
                                   PatternKind kind);

// Checks limits, list fields and every pattern (of disabled lists too); returns the first
// failure: "Use at most 100 exclusion lists and 5,000 patterns.", "Exclusion lists need unique
// IDs and a name of up to 200 characters.", a pattern sentence, or a rule-set build failure.
// No side effects; thread-safe.
Result<void> validate_index_settings(const IndexSettings& settings);

// Compiles the enabled lists' patterns, then the user's own (so a user "!" rule re-includes what
// a preset excludes), into folder and file rules rooted at `root` ("." for validation, else
// the project folder). Fails with the first pattern's sentence or the rule-set build failure;
// nothing is built then. Thread-safe.
Result<ExclusionMatcher> compile_exclusion_matcher(std::string_view root,
                                                   const IndexSettings& settings);

// The answer of one rule set for `path` (relative to the root or beginning with it; "./" and
// "\" separators accepted).
ExclusionMatch match_path(const IgnoreRules& rule_set, std::string_view path, EntryKind kind);

// `match_path` for the path and, while the answer is none, for each parent folder in turn up to
// the root; the first answer that is not none.
ExclusionMatch match_path_or_ancestors(const IgnoreRules& rule_set, std::string_view path,
                                       EntryKind kind);

}  // namespace quillet
