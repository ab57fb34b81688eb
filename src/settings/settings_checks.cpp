// The settings checks. Byte limits count the text as sent; "characters" limits count Unicode
// scalar values. Each check stops at its first failure so the user sees one sentence.
#include "settings/settings_checks.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/text.h"
#include "indexing/exclusion_rules.h"
#include "inspector/inspector_settings_check.h"
#include "integrations/supported_tools.h"

namespace quillet {

namespace {

// Decides whether a set of settings may be saved and adjusts what can be adjusted.
// check_settings_for_save works on its own copy: it normalizes the endpoint list, runs the checks
// in a fixed order, clamps the scan interval and returns the changed copy, or the first error. The
// checks defined here only read their input and answer with one of the fixed sentences.
constexpr std::string_view FILE_VIEW_TEXT =
    "Choose a valid file view, preview width (320–1800px), padding (0–80px) and font sizes "
    "(9–46px).";
constexpr std::string_view TOOLS_TEXT =
    "Tools need a name, executable and a bounded argument list.";
constexpr std::string_view TOOL_IDS_TEXT =
    "Tool IDs must be unique and cannot replace built-in actions.";
constexpr std::string_view PROVIDERS_TEXT = "AI providers must be unique.";
constexpr std::string_view ENDPOINT_TEXT = "AI endpoint or model is too long.";

Result<void> refuse(std::string_view text) {
    return fail(std::string(text));
}

}  // namespace

Result<void> validate_file_settings(const FileSettings& files) {
    bool mode_ok = files.default_mode == "edit" || files.default_mode == "split" ||
                   files.default_mode == "preview";
    bool layout_ok = files.preview_layout == "full" || files.preview_layout == "boxed";
    // Both bounds are inclusive: 320 and 1800 pass, 319 and 1801 are refused.
    bool width_ok = files.preview_width >= 320 && files.preview_width <= 1800;
    bool padding_ok = files.full_width_padding <= 80;
    bool fonts_ok = files.editor_font_size >= 9 && files.editor_font_size <= 46 &&
                    files.preview_font_size >= 9 && files.preview_font_size <= 46;
    if (!(mode_ok && layout_ok && width_ok && padding_ok && fonts_ok))
        return refuse(FILE_VIEW_TEXT);
    return {};
}

Result<void> validate_tools(const std::vector<Tool>& tools) {
    if (tools.size() > 100)
        return refuse(TOOLS_TEXT);
    for (const auto& tool : tools) {
        // The explicit length 3 keeps the leading NUL in the search set; built from the bare
        // literal, the view would end at that NUL and match nothing.
        if (is_blank(tool.name) || is_blank(tool.executable) || tool.args.size() > 100 ||
            tool.executable.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
            return refuse(TOOLS_TEXT);
    }
    // IDs are checked only after every tool passed the first loop, so a blank name anywhere in the
    // list is reported before a duplicate ID.
    std::set<std::string> seen_ids;
    for (const auto& tool : tools) {
        if (tool.id.empty())
            return refuse(TOOL_IDS_TEXT);
        // IDs are compared in lower case, so "Lint" and "lint" count as duplicates: the second
        // insert finds "lint" already present and is refused.
        std::string lowered = unicode_lower(tool.id);
        bool builtin = std::find(std::begin(BUILTIN_ACTION_IDS), std::end(BUILTIN_ACTION_IDS),
                                 lowered) != std::end(BUILTIN_ACTION_IDS);
        if (!seen_ids.insert(lowered).second || builtin || parse_supported_tool_id(lowered))
            return refuse(TOOL_IDS_TEXT);
    }
    return {};
}

Result<void> validate_ai_endpoints(const std::vector<AiEndpointSettings>& endpoints) {
    std::set<EndpointProvider> seen;
    for (const auto& endpoint : endpoints) {
        // The insert reports false for a provider already seen. This separate pass makes a
        // duplicate win over an overlong endpoint earlier in the list.
        if (!seen.insert(endpoint.provider).second)
            return refuse(PROVIDERS_TEXT);
    }
    for (const auto& endpoint : endpoints) {
        bool base_ok =
            endpoint.base_url.size() <= 2000 &&
            endpoint.base_url.find_first_of(std::string_view("\0\n\r", 3)) == std::string::npos;
        // The limit is in bytes, so 100 two-byte characters just fit; an empty model passes.
        bool model_ok = endpoint.model.size() <= 200 && !contains_control_character(endpoint.model);
        if (!base_ok || !model_ok)
            return refuse(ENDPOINT_TEXT);
    }
    return {};
}

// Zero is kept as zero instead of being raised to the minimum. Other values are moved into 30 to
// 3600: 5 becomes 30, 7200 becomes 3600.
uint64_t clamp_scan_interval(uint64_t seconds) {
    if (seconds == 0)
        return 0;
    return std::clamp<uint64_t>(seconds, 30, 3600);
}

Result<Settings> check_settings_for_save(Settings settings) {
    // Runs first so that the endpoint check below judges the list that is returned.
    normalize_ai_endpoint_list(settings);
    TRY(validate_inspector_settings(settings.inspector));
    TRY(validate_file_settings(settings.files));
    TRY(validate_index_settings(settings.indexing));
    TRY(validate_tools(settings.tools));
    settings.scan_interval_seconds = clamp_scan_interval(settings.scan_interval_seconds);
    TRY(validate_ai_endpoints(settings.ai_providers));
    return settings;
}

}  // namespace quillet
