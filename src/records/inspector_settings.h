// The project inspector's settings: its limits, the saved prompt profiles, which profile is the
// default and extra exclusion patterns. The readers check shape only; the value rules are applied
// when settings are saved and before every inspector scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_codec.h"

namespace quillet {

// One saved prompt profile. `templates` holds Markdown texts themselves, not file paths.
struct InspectorProfile {
    std::string id;
    std::string name;
    std::string prompt;
    std::vector<std::string> templates;

    bool operator==(const InspectorProfile&) const = default;
};

struct InspectorSettings {
    uint32_t output_tokens = 0;
    uint64_t timeout_minutes = 0;
    std::string default_profile_id;
    std::vector<InspectorProfile> profiles;
    std::vector<std::string> exclude_patterns;

    bool operator==(const InspectorSettings&) const = default;
};

// The drafting instructions of the built-in "standard" profile (one line).
extern const std::string_view STANDARD_INSPECTOR_PROMPT;

// The inspector settings used when none are stored: 50000 output tokens, 45 minutes, the one
// profile "standard" and no exclusion patterns. A new value on every call.
InspectorSettings default_inspector_settings();

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::InspectorProfile> {
    using T = quillet::InspectorProfile;
    static constexpr std::string_view NAME = "InspectorProfile";
    static constexpr auto FIELDS =
        std::make_tuple(required("id", &T::id), required("name", &T::name),
                        required("prompt", &T::prompt), required("templates", &T::templates));
};

template <>
struct quillet::json::RecordTraits<quillet::InspectorSettings> {
    using T = quillet::InspectorSettings;
    static constexpr std::string_view NAME = "InspectorSettings";
    static constexpr auto FIELDS = std::make_tuple(
        required("outputTokens", &T::output_tokens),
        required("timeoutMinutes", &T::timeout_minutes),
        required("defaultProfileId", &T::default_profile_id), required("profiles", &T::profiles),
        defaulted("excludePatterns", &T::exclude_patterns));
};
