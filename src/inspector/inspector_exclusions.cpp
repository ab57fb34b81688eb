// Parsing and checking inspector exclusion patterns with the shared gitignore engine.
#include "inspector/inspector_exclusions.h"

#include "base/text.h"

namespace quillet {

// Turns exclusion patterns into a rule builder, and checks a pattern list by running that same
// parse and then a trial build. The parse stops at the first bad pattern and returns the builder
// unbuilt, so a caller can append lines from another source. It sets no limit on count or length;
// those limits belong to the check alone.
Result<IgnoreRulesBuilder> parse_inspector_exclusions(const std::string& root,
                                                      const std::vector<std::string>& patterns) {
    IgnoreRulesBuilder builder(root, LetterCase::Insensitive);
    for (const auto& raw : patterns) {
        std::string_view pattern = trim_unicode_whitespace(raw);
        if (pattern.starts_with('!'))
            return fail("Inspector exclusions are additive. Remove any ! exceptions.");
        if (auto added = builder.add_line(pattern); !added)
            return fail("Invalid inspector exclusion: " + added.error());
    }
    return builder;
}

Result<void> build_inspector_exclusions(const std::vector<std::string>& patterns) {
    if (patterns.size() > MAX_INSPECTOR_EXCLUSIONS)
        return fail("Use up to 128 inspector exclusions, one pattern per line.");
    for (const auto& pattern : patterns) {
        if (pattern.size() > MAX_INSPECTOR_EXCLUSION_BYTES || contains_control_character(pattern))
            return fail("Use up to 128 inspector exclusions, one pattern per line.");
    }
    // The root is only a placeholder here, since the built rules are thrown away.
    IgnoreRulesBuilder rules = TRY(parse_inspector_exclusions(".", patterns));
    TRY(std::move(rules).build());
    return {};
}

}  // namespace quillet
