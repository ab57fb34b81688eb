// The application's one settings record and its small companions: editor and preview
// preferences, custom tool launchers, which agent launchers are offered, the AI endpoints, the
// refresh interval, the inspector and the index settings. Stored whole as compact JSON in the kv
// row "settings"; the front end edits a copy and sends the complete record back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_codec.h"
#include "base/json_value.h"
#include "base/result.h"
#include "records/ai_endpoints.h"
#include "records/enums.h"
#include "records/index_settings.h"
#include "records/inspector_settings.h"

namespace quillet {

// Editor and preview preferences. Every field is defaulted from `default_file_settings`; the
// allowed words and ranges are checked only when settings are saved.
struct FileSettings {
    bool remember_session = true;
    bool restore_open_files = true;
    bool remember_positions = true;
    std::string default_mode = "preview";
    bool wrap_lines = true;
    bool line_numbers = true;
    std::string preview_layout = "boxed";
    uint32_t preview_width = 960;
    uint32_t full_width_padding = 16;
    uint32_t editor_font_size = 12;
    uint32_t preview_font_size = 13;

    bool operator==(const FileSettings&) const = default;
};

// One custom tool launcher. Every "{{project}}" inside an argument becomes the target folder.
struct Tool {
    std::string id;
    std::string name;
    std::string executable;
    std::vector<std::string> args;

    bool operator==(const Tool&) const = default;
};

// Which launchers of one agent are offered. A present but empty object gives all three false.
struct SupportedToolSettings {
    bool enabled = false;
    bool desktop = false;
    bool cli = false;

    bool operator==(const SupportedToolSettings&) const = default;
};

// The launchers of the three supported agents. Each missing key takes its own default: Cursor is
// offered with its desktop application, Claude and Codex are not offered.
struct SupportedTools {
    SupportedToolSettings cursor{.enabled = true, .desktop = true, .cli = false};
    SupportedToolSettings claude;
    SupportedToolSettings codex;

    bool operator==(const SupportedTools&) const = default;
};

struct Settings {
    bool onboarding_completed = false;
    std::string default_template_id;
    FileSettings files;
    std::vector<Tool> tools;
    SupportedTools supported_tools;
    std::string ai_base_url;
    std::string ai_model;
    bool ai_has_key = false;
    std::vector<AiEndpointSettings> ai_providers;
    EndpointProvider ai_provider = EndpointProvider::Local;
    uint64_t scan_interval_seconds = 0;
    InspectorSettings inspector;
    IndexSettings indexing;

    bool operator==(const Settings&) const = default;
};

// The editor and preview defaults: remember everything, open in preview, wrap lines, line
// numbers, a boxed preview 960 px wide, 16 px padding, fonts of 12 and 13 px.
FileSettings default_file_settings();

// The launcher defaults of each agent when its key is missing from `supportedTools`.
SupportedToolSettings default_cursor_tool_settings();
SupportedToolSettings default_claude_tool_settings();
SupportedToolSettings default_codex_tool_settings();
SupportedTools default_supported_tools();

// The complete record used when nothing is stored (not yet normalised: `aiProviders` is empty).
Settings default_settings();

// Relates the endpoint list to the older single-endpoint keys: an empty list becomes the default
// list whose `local` entry takes `aiBaseUrl`, `aiModel` and `aiHasKey` (enabled exactly when the
// address is not blank); every default provider without an entry is appended in declaration
// order; then the three older keys are copied from the first `local` entry. Existing entries keep
// their order and values. Never fails.
void normalize_ai_endpoint_list(Settings& settings);

// Reads the settings from the stored text of the kv row; fails with the reader's text.
inline Result<Settings> parse_settings_json(std::string_view text) {
    return json::read_json<Settings>(text);
}

// Reads the settings from an already parsed command argument, in object or array form.
inline Result<Settings> settings_from_value(const json::JsonValue& value) {
    return json::read_json_value<Settings>(value);
}

// The compact JSON text of the settings, all 13 keys in declaration order.
inline std::string serialize_settings(const Settings& settings) {
    return json::write_json(settings);
}

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::FileSettings> {
    using T = quillet::FileSettings;
    static constexpr std::string_view NAME = "FileSettings";
    static constexpr auto FIELDS = std::make_tuple(
        defaulted("rememberSession", &T::remember_session),
        defaulted("restoreOpenFiles", &T::restore_open_files),
        defaulted("rememberPositions", &T::remember_positions),
        defaulted("defaultMode", &T::default_mode), defaulted("wrapLines", &T::wrap_lines),
        defaulted("lineNumbers", &T::line_numbers), defaulted("previewLayout", &T::preview_layout),
        defaulted("previewWidth", &T::preview_width),
        defaulted("fullWidthPadding", &T::full_width_padding),
        defaulted("editorFontSize", &T::editor_font_size),
        defaulted("previewFontSize", &T::preview_font_size));
    static T record_default() { return quillet::default_file_settings(); }
};

template <>
struct quillet::json::RecordTraits<quillet::Tool> {
    using T = quillet::Tool;
    static constexpr std::string_view NAME = "Tool";
    static constexpr auto FIELDS =
        std::make_tuple(required("id", &T::id), required("name", &T::name),
                        required("executable", &T::executable), required("args", &T::args));
};

template <>
struct quillet::json::RecordTraits<quillet::SupportedToolSettings> {
    using T = quillet::SupportedToolSettings;
    static constexpr std::string_view NAME = "SupportedToolSettings";
    static constexpr auto FIELDS =
        std::make_tuple(defaulted("enabled", &T::enabled), defaulted("desktop", &T::desktop),
                        defaulted("cli", &T::cli));
};

template <>
struct quillet::json::RecordTraits<quillet::SupportedTools> {
    using T = quillet::SupportedTools;
    static constexpr std::string_view NAME = "SupportedTools";
    static constexpr auto FIELDS =
        std::make_tuple(defaulted("cursor", &T::cursor, quillet::default_cursor_tool_settings),
                        defaulted("claude", &T::claude, quillet::default_claude_tool_settings),
                        defaulted("codex", &T::codex, quillet::default_codex_tool_settings));
};

template <>
struct quillet::json::RecordTraits<quillet::Settings> {
    using T = quillet::Settings;
    static constexpr std::string_view NAME = "Settings";
    static constexpr auto FIELDS = std::make_tuple(
        defaulted("onboardingCompleted", &T::onboarding_completed),
        defaulted("defaultTemplateId", &T::default_template_id),
        defaulted("files", &T::files, quillet::default_file_settings), required("tools", &T::tools),
        defaulted("supportedTools", &T::supported_tools, quillet::default_supported_tools),
        required("aiBaseUrl", &T::ai_base_url), required("aiModel", &T::ai_model),
        required("aiHasKey", &T::ai_has_key), defaulted("aiProviders", &T::ai_providers),
        defaulted("aiProvider", &T::ai_provider),
        required("scanIntervalSeconds", &T::scan_interval_seconds),
        defaulted("inspector", &T::inspector, quillet::default_inspector_settings),
        defaulted("indexing", &T::indexing, quillet::builtin_exclusion_presets));
};
