// The index settings: whether .gitignore rules apply, the named exclusion lists (sixteen of them
// built in as presets) and the user's own folder and file patterns. The index fingerprints the
// compact JSON of this record, so the writer's exact bytes are part of its contract.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_codec.h"

namespace quillet {

// One named exclusion list: a built-in preset or a list the user made.
struct ExclusionProfile {
    std::string id;
    std::string name;
    std::string description;
    bool enabled = false;
    std::vector<std::string> folder_patterns;
    std::vector<std::string> file_patterns;

    bool operator==(const ExclusionProfile&) const = default;
};

// The rules by which the index leaves entries out. Equality compares every field in order, list
// order included; a change means the library must be reconciled.
struct IndexSettings {
    bool follow_gitignore = true;
    std::vector<ExclusionProfile> profiles;
    std::vector<std::string> folder_patterns;
    std::vector<std::string> file_patterns;

    bool operator==(const IndexSettings&) const = default;
};

// Builds one preset record from its parts, copying the pattern lists.
ExclusionProfile exclusion_preset(std::string_view id, std::string_view name,
                                  std::string_view description, bool enabled,
                                  std::vector<std::string> folder_patterns,
                                  std::vector<std::string> file_patterns);

// The default index settings: .gitignore rules on, the sixteen built-in presets in their fixed
// order with their own enabled flags, and no user patterns. A new value on every call.
IndexSettings builtin_exclusion_presets();

// True when both lists have the same length and equal profiles position by position (texts byte
// by byte, pattern lists element by element).
bool exclusion_profiles_equal(const std::vector<ExclusionProfile>& left,
                              const std::vector<ExclusionProfile>& right);

// The settings fingerprint: 64 lowercase hexadecimal digits of the SHA-256 of the settings'
// compact JSON. Equal settings always give the same fingerprint.
std::string index_settings_fingerprint(const IndexSettings& settings);

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::ExclusionProfile> {
    using T = quillet::ExclusionProfile;
    static constexpr std::string_view NAME = "ExclusionProfile";
    static constexpr auto FIELDS =
        std::make_tuple(required("id", &T::id), required("name", &T::name),
                        required("description", &T::description), required("enabled", &T::enabled),
                        required("folderPatterns", &T::folder_patterns),
                        required("filePatterns", &T::file_patterns));
};

// Every missing key of an IndexSettings takes its value from the built-in default, key by key.
template <>
struct quillet::json::RecordTraits<quillet::IndexSettings> {
    using T = quillet::IndexSettings;
    static constexpr std::string_view NAME = "IndexSettings";
    static constexpr auto FIELDS = std::make_tuple(
        defaulted("followGitignore", &T::follow_gitignore), defaulted("profiles", &T::profiles),
        defaulted("folderPatterns", &T::folder_patterns),
        defaulted("filePatterns", &T::file_patterns));
    static T record_default() { return quillet::builtin_exclusion_presets(); }
};
