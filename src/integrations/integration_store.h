// Saved integrations: one row of the workspace's kv table per integration, under
// "integration.v1." + its id as given, holding the record's compact JSON. The store never looks
// inside a configuration; it hands it to the provider. The database lock is held only around the
// SQL (and, for the list, the parsing of its rows); a provider never runs under it. All functions
// block: call them from the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "integrations/web_links.h"
#include "records/integration.h"
#include "records/integration_workspace.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr size_t MAX_INTEGRATION_NAME_BYTES = 160;
inline constexpr size_t MAX_INTEGRATION_RECORD_BYTES = 65536;

inline constexpr std::string_view INTEGRATION_KEY_PREFIX = "integration.v1.";
inline constexpr std::string_view CHOOSE_INTEGRATION_FILE_TITLE =
    "Choose an integration settings file";
inline constexpr std::string_view INTEGRATION_FILE_FILTER_NAME = "Settings";

// The kv key of an integration id: "integration.v1." + the id exactly as given, when the id is a
// UUID as 32 hexadecimal digits, hyphenated 8-4-4-4-12, that form in braces, or that form after
// "urn:uuid:" (digits in either case, version and variant not checked). Otherwise "Invalid
// integration ID.". Two spellings of one UUID are two keys.
Result<std::string> validate_integration_id(std::string_view id);

// Every saved integration, sorted by the full Unicode lower case of its name (bytes compared;
// equal names keep the order of their keys). One row that does not read fails the whole list
// with "A saved integration configuration could not be read.".
Result<std::vector<Integration>> list_saved_integrations(WorkspaceState& workspace);

// Checks and stores the record, replacing any saved one with the same id, and returns it as
// stored (name trimmed of Unicode white space; the configuration as sent). Checks in order: the
// id, the name (1 to 160 bytes trimmed: "Give this integration a name of up to 160 bytes."), the
// provider, its configuration version ("This integration configuration version is not
// supported."), the provider's configuration check, the compact JSON's size (at most 65,536
// bytes: "Integration configuration is too large."); the first failure writes nothing.
Result<Integration> save_integration_record(WorkspaceState& workspace, Integration integration);

// Deletes the saved integration; an id that is not saved is no failure. "Invalid integration
// ID." for an id that is not a UUID text, or the database's text.
Result<void> remove_integration_record(WorkspaceState& workspace, std::string_view id);

// The provider's workspace for a saved integration, built afresh. Fails with "Invalid integration
// ID.", "Integration not found.", "Saved integration configuration could not be read.", "This
// integration is disabled. Enable it in Settings → Integrations." (before the provider reads
// anything), the provider look-up's and the provider's sentences. The database lock is released
// before the provider runs.
Result<IntegrationWorkspace> load_integration_workspace(WorkspaceState& workspace,
                                                        std::string_view id);

// Opens the folder of one project of a saved integration with its default application. The
// workspace is loaded afresh (every failure of load_integration_workspace applies); the first
// project with exactly this id is taken ("Project no longer exists in this integration. Refresh
// the workspace."); it must be "available", absolute and a folder now, links followed ("The
// project folder is unavailable. Reconnect its drive and refresh the workspace."); its canonical
// path ("Cannot open project folder: " + the system's text) is what the opener receives.
Result<void> open_integration_project_folder(WorkspaceState& workspace, std::string_view id,
                                             std::string_view project_id, DefaultOpener& opener);

// What the file picker of a configuration field offers: the extensions (without dots) of the
// provider's first field with this key and kind "file". Fails with the provider look-up's
// sentence or "Unknown integration file field.". Does not block.
Result<std::vector<std::string>> integration_file_extensions(std::string_view provider_id,
                                                             std::string_view field_key);

}  // namespace quillet
