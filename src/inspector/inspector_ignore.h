// The inspector's own exclusions as one matcher: the saved inspection patterns, any patterns of
// the current request, and the project's root .inspectorignore. They only ever add exclusions,
// so "!" re-includes are refused rather than silently changing what may reach an AI provider.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "indexing/ignore_rules.h"

namespace quillet {

inline constexpr size_t INSPECTOR_IGNORE_MAX_BYTES = 65536;

// One case-insensitive gitignore-syntax matcher rooted at `root`: `patterns`, then
// `extra_patterns` (parse_inspector_exclusions and its sentences), then the lines of
// `root`/.inspectorignore, read as text within 64 KiB (a leading byte-order mark removed). A
// missing file adds nothing; a file that cannot be read as text within 64 KiB (a link, a folder,
// a NUL byte, bytes that are not UTF-8, more than 64 KiB) fails with "Could not safely read
// .inspectorignore within 64 KiB."; a line beginning with "!" or holding a control character
// once trimmed with ".inspectorignore accepts additive exclusion patterns only."; a line the
// syntax refuses with "Invalid .inspectorignore pattern: " + the syntax's text; a compile failure
// with the compiler's text. Blocking (reads one file).
Result<IgnoreRules> load_inspector_ignore_rules(const std::string& root,
                                                const std::vector<std::string>& patterns,
                                                const std::vector<std::string>& extra_patterns);

}  // namespace quillet
