// Supported-agent detection over the file system and the desktop's URL handlers.
#include "integrations/tool_detection.h"

#include <utility>

#include "base/fs.h"

namespace quillet {

namespace {

// Set only by tests, before the lookups they make.
std::optional<std::vector<std::string>>& install_locations_override() {
    // Built on the first call and handed out by reference, so the guard class and
    // cursor_install_locations() work on the same object.
    static std::optional<std::vector<std::string>> locations;
    return locations;
}

}  // namespace

Provider agent_provider(SupportedToolProvider provider) {
    switch (provider) {
        case SupportedToolProvider::Codex:
            return Provider::Codex;
        case SupportedToolProvider::Cursor:
            return Provider::Cursor;
        case SupportedToolProvider::Claude:
            return Provider::Claude;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when an enumerator is added.
    return Provider::Cursor;
}

// While an override is set, the reference points into it and must not be kept beyond the guard's
// lifetime.
const std::vector<std::string>& cursor_install_locations() {
    static const std::vector<std::string> locations{"/usr/share/cursor/cursor"};
    if (const auto& replaced = install_locations_override())
        return *replaced;
    return locations;
}

ScopedCursorInstallLocations::ScopedCursorInstallLocations(std::vector<std::string> locations) {
    install_locations_override() = std::move(locations);
}

// Empties the override instead of bringing back an earlier one, so guards must not be nested.
ScopedCursorInstallLocations::~ScopedCursorInstallLocations() {
    install_locations_override().reset();
}

std::optional<std::string> cursor_desktop_candidate(
    const std::vector<std::string>& install_locations) {
    // The slash is tested first, so a relative entry is skipped without a look at the disk.
    for (const std::string& location : install_locations)
        if (location.starts_with('/') && is_regular_file(location))
            return location;
    return std::nullopt;
}

std::optional<std::string> find_cursor_on_path(const ProcessEnvironment& environment) {
    // An unset PATH is treated like an empty one.
    for (const std::string& folder : path_search_folders(environment.get("PATH").value_or("")))
        if (auto found = cursor_app_candidates(folder))
            return found;
    return std::nullopt;
}

std::optional<std::string> find_cursor_desktop(const ProcessEnvironment& environment,
                                               const std::vector<std::string>& install_locations) {
    // An install location wins over PATH, which is searched only when no location holds the
    // program.
    std::optional<std::string> found = cursor_desktop_candidate(install_locations);
    if (!found)
        found = find_cursor_on_path(environment);
    if (!found)
        return std::nullopt;
    // A failure here ends the search: PATH is not tried as a second chance for an install location
    // that cannot be canonicalised.
    Result<std::string> canonical = canonical_path(*found);
    if (!canonical)
        return std::nullopt;
    return std::move(*canonical);
}

DetectedTool detect_tool(SupportedToolProvider provider, const ProcessEnvironment& environment,
                         DefaultOpener& opener) {
    DetectedTool detected;
    switch (provider) {
        case SupportedToolProvider::Cursor:
            detected.desktop = find_cursor_desktop(environment).has_value();
            break;
        case SupportedToolProvider::Claude:
            // The scheme must stay the one launch_supported asks for, or a tool shown as present
            // could be refused at launch.
            detected.desktop = opener.url_protocol_registered("claude");
            break;
        case SupportedToolProvider::Codex:
            detected.desktop = opener.url_protocol_registered("codex");
            break;
    }
    // Searched whatever the desktop result was, so an agent can have either, both or neither.
    detected.cli = find_provider_cli(agent_provider(provider), environment).has_value();
    return detected;
}

DetectedTools detect_supported_tools(const ProcessEnvironment& environment, DefaultOpener& opener) {
    // The keys are bare provider names, not launcher ids such as "codex-cli"; each entry carries
    // both flags.
    DetectedTools tools;
    tools["cursor"] = detect_tool(SupportedToolProvider::Cursor, environment, opener);
    tools["claude"] = detect_tool(SupportedToolProvider::Claude, environment, opener);
    tools["codex"] = detect_tool(SupportedToolProvider::Codex, environment, opener);
    return tools;
}

}  // namespace quillet
