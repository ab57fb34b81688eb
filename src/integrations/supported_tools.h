// The ids of the supported agent launchers: "cursor" (the Cursor desktop application) and
// provider-mode pairs such as "codex-cli" or "claude-desktop". User tools may not take them.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

enum class SupportedToolProvider { Codex, Cursor, Claude };
enum class SupportedToolMode { Cli, Desktop };

struct SupportedToolId {
    SupportedToolProvider provider;
    SupportedToolMode mode;
};

// Recognises a lower-case tool id: "cursor" (Cursor, desktop), or provider "-" mode split at the
// first "-", with provider "codex", "cursor" or "claude" and mode "cli" or "desktop". Any other
// id gives nothing. Pure.
std::optional<SupportedToolId> parse_supported_tool_id(std::string_view id);

}  // namespace quillet
