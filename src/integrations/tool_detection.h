// Finding the supported agents on this machine: each one's desktop application (Cursor's
// program; the URL handler of Claude and Codex) and its command-line agent. Detection only looks:
// nothing is cached, started or changed, and anything missing counts as absent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/cli_discovery.h"
#include "base/process.h"
#include "integrations/supported_tools.h"
#include "integrations/web_links.h"
#include "records/results.h"

namespace quillet {

// Where Cursor's desktop program is installed system-wide, in order of preference.
const std::vector<std::string>& cursor_install_locations();

// Replaces cursor_install_locations() until the guard goes away, so that a test can place the
// desktop program in an install folder of its own. Tests only; one at a time.
class ScopedCursorInstallLocations {
public:
    explicit ScopedCursorInstallLocations(std::vector<std::string> locations);
    ~ScopedCursorInstallLocations();
    ScopedCursorInstallLocations(const ScopedCursorInstallLocations&) = delete;
    ScopedCursorInstallLocations& operator=(const ScopedCursorInstallLocations&) = delete;
};

// The agent provider (as the command-line agent search knows it) of a supported tool. Pure.
Provider agent_provider(SupportedToolProvider provider);

// The first of `install_locations` that is a regular file (links followed), or nothing. Never
// a relative name: a program in the current folder must not be taken for Cursor. Blocking.
std::optional<std::string> cursor_desktop_candidate(
    const std::vector<std::string>& install_locations);

// Cursor's program found from path_search_folders(PATH), in order, through
// cursor_app_candidates; the first hit ends the search. Blocking.
std::optional<std::string> find_cursor_on_path(const ProcessEnvironment& environment);

// Cursor's desktop program: the install candidate, else the PATH search, canonicalised; nothing
// when none is found or the found path cannot be canonicalised. Blocking.
std::optional<std::string> find_cursor_desktop(
    const ProcessEnvironment& environment,
    const std::vector<std::string>& install_locations = cursor_install_locations());

// Whether one agent's desktop application (Cursor: its program; Claude and Codex: a handler for
// their URL scheme, asked of `opener`) and its command-line agent are present. Blocking.
DetectedTool detect_tool(SupportedToolProvider provider, const ProcessEnvironment& environment,
                         DefaultOpener& opener);

// detect_supported_tools: detect_tool for cursor, claude and codex, in that order, keyed by id.
// Blocking.
DetectedTools detect_supported_tools(const ProcessEnvironment& environment, DefaultOpener& opener);

}  // namespace quillet
