// The sixteen built-in exclusion lists offered as presets, in the order the settings show
// them. Nine are on by default; the broad names (target, vendor, bin, build...) are opt-in
// because other ecosystems keep source under them.
#pragma once

#include <span>
#include <string_view>

namespace quillet {

enum class PresetState { disabled, enabled };

// One built-in list, with its patterns exactly as stored (before normalisation).
struct ExclusionPresetDefinition {
    std::string_view id;
    std::string_view name;
    std::string_view description;
    PresetState state;
    std::span<const std::string_view> folder_patterns;
    std::span<const std::string_view> file_patterns;
};

// The built-in lists in order. Static data: valid for the life of the program, thread-safe.
std::span<const ExclusionPresetDefinition> builtin_exclusion_preset_definitions();

}  // namespace quillet
