// Default settings and the normalisation of the endpoint list against the older
// single-endpoint keys, which are kept so that stores from before endpoint lists still read.
#include "records/settings.h"

#include <algorithm>

#include "base/text.h"

namespace quillet {

// The values are the member initialisers of FileSettings, so a default is changed there. The JSON
// reader's record_default calls this function too, which keeps a missing key and a fresh record in
// agreement.
FileSettings default_file_settings() {
    return FileSettings{};
}

SupportedToolSettings default_cursor_tool_settings() {
    // Repeats the initialiser of SupportedTools::cursor; change both together, or a
    // default-constructed SupportedTools and a document without the cursor key would differ.
    return SupportedToolSettings{.enabled = true, .desktop = true, .cli = false};
}

SupportedToolSettings default_claude_tool_settings() {
    return SupportedToolSettings{};
}

SupportedToolSettings default_codex_tool_settings() {
    return SupportedToolSettings{};
}

SupportedTools default_supported_tools() {
    return SupportedTools{
        .cursor = default_cursor_tool_settings(),
        .claude = default_claude_tool_settings(),
        .codex = default_codex_tool_settings(),
    };
}

Settings default_settings() {
    // Not the same as Settings{}, whose interval is 0 and whose address is empty. The empty
    // endpoint list makes normalize_ai_endpoint_list build the list from the address set here.
    return Settings{
        .onboarding_completed = false,
        .default_template_id = {},
        .files = default_file_settings(),
        .tools = {},
        .supported_tools = default_supported_tools(),
        .ai_base_url = std::string(DEFAULT_LOCAL_BASE_URL),
        .ai_model = {},
        .ai_has_key = false,
        .ai_providers = {},
        .ai_provider = EndpointProvider::Local,
        .scan_interval_seconds = 60,
        .inspector = default_inspector_settings(),
        .indexing = builtin_exclusion_presets(),
    };
}

namespace {

// Returns null when the provider has no entry, and the first one when it has several. The pointer
// goes into the vector, so a later push_back may invalidate it.
AiEndpointSettings* first_entry_of(std::vector<AiEndpointSettings>& entries,
                                   EndpointProvider provider) {
    auto found = std::ranges::find(entries, provider, &AiEndpointSettings::provider);
    return found == entries.end() ? nullptr : &*found;
}

}  // namespace

void normalize_ai_endpoint_list(Settings& settings) {
    std::vector<AiEndpointSettings> defaults = default_ai_providers();
    if (settings.ai_providers.empty()) {
        settings.ai_providers = defaults;
        AiEndpointSettings* local = first_entry_of(settings.ai_providers, EndpointProvider::Local);
        local->base_url = settings.ai_base_url;
        local->model = settings.ai_model;
        local->has_key = settings.ai_has_key;
        // Trimming serves only this test: an address of spaces disables the entry but is stored
        // unchanged.
        local->enabled = !trim_unicode_whitespace(local->base_url).empty();
    }
    for (const AiEndpointSettings& entry : defaults) {
        if (first_entry_of(settings.ai_providers, entry.provider) == nullptr)
            settings.ai_providers.push_back(entry);
    }
    // Step two guarantees a local entry.
    const AiEndpointSettings* local =
        first_entry_of(settings.ai_providers, EndpointProvider::Local);
    // From here the list wins: if the older key holds address A and the local entry B, both end as
    // B. A second call therefore changes nothing.
    settings.ai_base_url = local->base_url;
    settings.ai_model = local->model;
    settings.ai_has_key = local->has_key;
}

}  // namespace quillet
