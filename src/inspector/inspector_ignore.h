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

// One case-insensitive gitignore-syntax matcher rooted at `root`. Fails with "Inspector
// exclusions are additive. Remove any ! exceptions.", "Invalid inspector exclusion: " + the
// matcher's text, "Could not safely read .inspectorignore within 64 KiB.", ".inspectorignore
// accepts additive exclusion patterns only.", "Invalid .inspectorignore pattern: " + the
// matcher's text, or the matcher's compile failure. Blocking (reads one file).
Result<IgnoreRules> load_inspector_ignore_rules(const std::string& root,
                                                const std::vector<std::string>& patterns,
                                                const std::vector<std::string>& extra_patterns);

}  // namespace quillet
