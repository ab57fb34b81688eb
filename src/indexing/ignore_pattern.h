// One line of gitignore syntax turned into a rule: its flags and an RE2 expression over a
// "/"-separated path relative to the rule's folder. Translating to RE2 keeps every match linear
// in the path length, however the pattern is written: ignore files are outside input.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// Whether a rule excludes or re-includes ("!") what it matches.
enum class RuleEffect { Ignore, Reinclude };

// Whether a rule can match files too or only folders (a trailing "/").
enum class RuleTarget { AnyEntry, FoldersOnly };

// A parsed line. `expression` matches the whole relative path (anchor both ends).
struct IgnorePattern {
    std::string line;  // the line as given, for messages
    RuleEffect effect = RuleEffect::Ignore;
    RuleTarget target = RuleTarget::AnyEntry;
    std::string expression;
};

// Parses one gitignore line with git's rules: trailing unescaped spaces dropped, "#" comments
// and blank lines give no rule, "!" re-includes, a trailing "/" limits the rule to folders, a
// line with no other "/" matches a name at any depth and any other line is anchored at the
// folder, "*" "?" and classes never match "/", "**" spans folders only between separators,
// "\" escapes the next character, and an unclosed "[" is an ordinary character.
// Returns nullopt for a line that yields no rule. Fails, for this line alone, with
// "Ignore pattern ends with a lone backslash." or "Unknown character class [:name:].".
// (git silently never matches such lines; refusing them tells the user instead.) Thread-safe.
Result<std::optional<IgnorePattern>> parse_ignore_line(std::string_view line);

}  // namespace quillet
