// Parsing supported-tool ids.
#include "integrations/supported_tools.h"

namespace quillet {

// Matches a tool id by exact comparison, lower case only, and yields a provider and mode pair. The
// two halves are looked up independently, and a pair comes back only when both are known.
std::optional<SupportedToolId> parse_supported_tool_id(std::string_view id) {
    // Without a dash this id would fail the split below; it gives the same value as
    // "cursor-desktop".
    if (id == "cursor")
        return SupportedToolId{SupportedToolProvider::Cursor, SupportedToolMode::Desktop};
    size_t dash = id.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    std::string_view provider_text = id.substr(0, dash);
    // "codex-cli-x" leaves "cli-x" here, which matches no mode.
    std::string_view mode_text = id.substr(dash + 1);
    std::optional<SupportedToolProvider> provider;
    if (provider_text == "codex")
        provider = SupportedToolProvider::Codex;
    else if (provider_text == "cursor")
        provider = SupportedToolProvider::Cursor;
    else if (provider_text == "claude")
        provider = SupportedToolProvider::Claude;
    std::optional<SupportedToolMode> mode;
    if (mode_text == "cli")
        mode = SupportedToolMode::Cli;
    else if (mode_text == "desktop")
        mode = SupportedToolMode::Desktop;
    if (!provider || !mode)
        return std::nullopt;
    return SupportedToolId{*provider, *mode};
}

}  // namespace quillet
