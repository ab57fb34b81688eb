// The inspector's exclusion patterns: their parsing into one rule set, and the check of the saved
// patterns. They are additive gitignore-syntax rules relative to the project folder, matched
// without regard to letter case; "!" exceptions are refused because the inspector's exclusions
// may only ever keep more out, never less.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "indexing/ignore_rules.h"

namespace quillet {

inline constexpr size_t MAX_INSPECTOR_EXCLUSIONS = 128;
inline constexpr size_t MAX_INSPECTOR_EXCLUSION_BYTES = 512;

// A case-insensitive gitignore-syntax rule set rooted at `root` holding `patterns` in order, still
// open for more lines. Each pattern is trimmed of white space at both ends; one that then begins
// with "!" fails with "Inspector exclusions are additive. Remove any ! exceptions.", one the
// syntax refuses with "Invalid inspector exclusion: " + the syntax's text. Blank and "#" lines add
// nothing. Any thread.
Result<IgnoreRulesBuilder> parse_inspector_exclusions(const std::string& root,
                                                      const std::vector<std::string>& patterns);

// Checks the patterns: more than 128, one longer than 512 bytes or holding a control character
// (U+0000–U+001F, U+007F–U+009F) gives "Use up to 128 inspector exclusions, one pattern per
// line."; a pattern beginning with "!" once trimmed gives "Inspector exclusions are additive.
// Remove any ! exceptions."; a line the syntax refuses gives "Invalid inspector exclusion: " and
// the syntax's text; a compile failure gives the compiler's text. The compiled set is dropped.
// Thread-safe.
Result<void> build_inspector_exclusions(const std::vector<std::string>& patterns);

}  // namespace quillet
