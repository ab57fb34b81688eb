// Checking inspector exclusion patterns with the shared gitignore engine.
#include "inspector/inspector_exclusions.h"

#include "base/text.h"
#include "indexing/ignore_rules.h"

namespace quillet {

Result<void> build_inspector_exclusions(const std::vector<std::string>& patterns) {
    if (patterns.size() > MAX_INSPECTOR_EXCLUSIONS)
        return fail("Use up to 128 inspector exclusions, one pattern per line.");
    for (const auto& pattern : patterns) {
        if (pattern.size() > MAX_INSPECTOR_EXCLUSION_BYTES || contains_control_character(pattern))
            return fail("Use up to 128 inspector exclusions, one pattern per line.");
    }
    IgnoreRulesBuilder rules(".", LetterCase::Insensitive);
    for (const auto& pattern : patterns) {
        std::string_view trimmed = trim_unicode_whitespace(pattern);
        if (trimmed.starts_with('!'))
            return fail("Inspector exclusions are additive. Remove any ! exceptions.");
        auto added = rules.add_line(trimmed);
        if (!added)
            return fail("Invalid inspector exclusion: " + added.error());
    }
    TRY(std::move(rules).build());
    return {};
}

}  // namespace quillet
