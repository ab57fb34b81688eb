// The check of the inspector's saved exclusion patterns. They are additive gitignore-syntax
// rules relative to the project folder, matched without regard to letter case; "!" exceptions
// are refused because the inspector's exclusions may only ever keep more out, never less.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace quillet {

inline constexpr size_t MAX_INSPECTOR_EXCLUSIONS = 128;
inline constexpr size_t MAX_INSPECTOR_EXCLUSION_BYTES = 512;

// Checks the patterns: more than 128, one longer than 512 bytes or holding a control character
// (U+0000–U+001F, U+007F–U+009F) gives "Use up to 128 inspector exclusions, one pattern per
// line."; a pattern beginning with "!" once trimmed gives "Inspector exclusions are additive.
// Remove any ! exceptions."; a line the syntax refuses gives "Invalid inspector exclusion: " and
// the syntax's text; a compile failure gives the compiler's text. The compiled set is dropped.
// Thread-safe.
Result<void> build_inspector_exclusions(const std::vector<std::string>& patterns);

}  // namespace quillet
