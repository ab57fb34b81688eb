// The checks a Settings record must pass before it is stored. Each returns nothing or the one
// sentence the settings screen shows; none changes the record. Pure functions, any thread.
#pragma once

#include <string_view>

#include "base/result.h"
#include "records/settings.h"

namespace quillet {

// The tool ids that name built-in actions; no user tool may take one (compared lower-cased).
inline constexpr std::string_view BUILTIN_ACTION_IDS[] = {
    "cmd", "open", "codex", "cursor", "claude", "default", "explorer", "powershell"};

// The file view: a known mode and layout, preview width 320–1800, padding at most 80, font
// sizes 9–46. Otherwise "Choose a valid file view, preview width (320–1800px), padding
// (0–80px) and font sizes (9–46px).".
Result<void> validate_file_settings(const FileSettings& files);

// At most 100 tools, each with a name, an executable on one line and at most 100 arguments:
// "Tools need a name, executable and a bounded argument list.". Then unique non-empty ids that
// are neither built-in action ids nor supported-tool ids: "Tool IDs must be unique and cannot
// replace built-in actions.".
Result<void> validate_tools(const std::vector<Tool>& tools);

// One entry per provider ("AI providers must be unique."), then each base URL at most 2,000
// bytes on one line and each model at most 200 bytes without control characters ("AI endpoint
// or model is too long.").
Result<void> validate_ai_endpoints(const std::vector<AiEndpointSettings>& endpoints);

// 0 stays 0 (periodic scanning off); other values are brought into 30–3,600 seconds.
uint64_t clamp_scan_interval(uint64_t seconds);

// Every check of a save, in order, on a settings record: the endpoint list normalised, then the
// inspector (validate_inspector_settings), file, index, tool and endpoint checks, with the scan
// interval clamped. Returns the record to store or the first check's sentence. Any thread.
Result<Settings> check_settings_for_save(Settings settings);

}  // namespace quillet
