// The inspector's settings check. Byte limits count the text as sent; "characters" limits count
// Unicode scalar values. The check stops at its first failure so the user sees one sentence.
#include "inspector/inspector_settings_check.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "base/text.h"
#include "inspector/inspector_exclusions.h"

namespace quillet {

namespace {

// Checks inspector settings from the whole to the parts: exclusion patterns, numeric limits, the
// number of profiles, then each profile with its attachments, and last the default profile. The
// settings are not changed; the result is success or the sentence for the rule that failed.
constexpr std::string_view INSPECTOR_LIMITS_TEXT =
    "Inspector limits must be 1–200,000 output tokens and 1–180 minutes.";
constexpr std::string_view PROFILE_COUNT_TEXT = "Keep between 1 and 20 inspector prompt profiles.";
constexpr std::string_view PROFILE_IDS_TEXT = "Inspector prompt profiles need unique IDs.";
constexpr std::string_view PROFILE_TEXT =
    "Each inspector profile needs a name and a prompt of up to 16 KiB.";
constexpr std::string_view ATTACHMENTS_TEXT =
    "Use up to eight nonempty Markdown attachments totalling 32 KiB per profile.";
constexpr std::string_view DEFAULT_PROFILE_TEXT = "Choose a default inspector prompt profile.";

bool contains_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

Result<void> refuse(std::string_view text) {
    return fail(std::string(text));
}

}  // namespace

Result<void> validate_inspector_settings(const InspectorSettings& inspector) {
    TRY(build_inspector_exclusions(inspector.exclude_patterns));
    if (inspector.output_tokens < 1 || inspector.output_tokens > 200'000 ||
        inspector.timeout_minutes < 1 || inspector.timeout_minutes > 180)
        return refuse(INSPECTOR_LIMITS_TEXT);
    if (inspector.profiles.empty() || inspector.profiles.size() > 20)
        return refuse(PROFILE_COUNT_TEXT);
    // Holds views into the profiles' own IDs, which outlive the loop. IDs are compared byte by
    // byte, so "a" and "A" are different.
    std::set<std::string_view> seen_ids;
    for (const auto& profile : inspector.profiles) {
        if (is_blank(profile.id) || profile.id.size() > 80 || !seen_ids.insert(profile.id).second)
            return refuse(PROFILE_IDS_TEXT);
        // The name is limited in characters and the prompt in bytes: an "é" stored as one scalar
        // value counts 1 toward the name's 120 but 2 toward the prompt's 16,384.
        if (is_blank(profile.name) || utf8_length(profile.name) > 120 || is_blank(profile.prompt) ||
            profile.prompt.size() > 16'384 || contains_nul(profile.prompt))
            return refuse(PROFILE_TEXT);
        if (profile.templates.size() > 8)
            return refuse(ATTACHMENTS_TEXT);
        size_t total = 0;
        for (const auto& attachment : profile.templates) {
            if (is_blank(attachment) || contains_nul(attachment))
                return refuse(ATTACHMENTS_TEXT);
            // The total starts again for each profile. Eight attachments of 4,096 bytes make
            // exactly 32,768 and pass; one more byte is refused.
            total += attachment.size();
        }
        if (total > 32'768)
            return refuse(ATTACHMENTS_TEXT);
    }
    // Runs after the ID checks, so at most one profile can match, and a blank default ID matches
    // none.
    bool default_found = std::any_of(
        inspector.profiles.begin(), inspector.profiles.end(),
        [&](const auto& profile) { return profile.id == inspector.default_profile_id; });
    if (!default_found)
        return refuse(DEFAULT_PROFILE_TEXT);
    return {};
}

}  // namespace quillet
