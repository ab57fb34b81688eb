// The integration store; see integration_store.h. Each operation runs its checks in a fixed
// order and stops at the first failure, so a failed save writes nothing.
#include "integrations/integration_store.h"

#include <algorithm>

#include "base/fs.h"
#include "base/text.h"
#include "integrations/integration_provider.h"
#include "workspace/kv_store.h"

namespace quillet {
namespace {

// Keeps each integration as one JSON row in the kv table, under a key made from a fixed prefix and
// its id. Saving checks id, name, provider, version, configuration and size before it writes;
// loading reads the row back and repeats the provider checks, because the row may not suit the
// provider now compiled in. Opening a project folder builds on loading. The database lock covers
// only row access and is released before a provider reads its outside source.
constexpr std::string_view INVALID_ID = "Invalid integration ID.";
constexpr std::string_view INVALID_NAME = "Give this integration a name of up to 160 bytes.";
constexpr std::string_view UNSUPPORTED_VERSION =
    "This integration configuration version is not supported.";
constexpr std::string_view RECORD_TOO_LARGE = "Integration configuration is too large.";
constexpr std::string_view LISTED_ROW_UNREADABLE =
    "A saved integration configuration could not be read.";
constexpr std::string_view NOT_FOUND = "Integration not found.";
constexpr std::string_view SAVED_ROW_UNREADABLE =
    "Saved integration configuration could not be read.";
constexpr std::string_view DISABLED =
    "This integration is disabled. Enable it in Settings \xE2\x86\x92 Integrations.";
constexpr std::string_view PROJECT_GONE =
    "Project no longer exists in this integration. Refresh the workspace.";
constexpr std::string_view FOLDER_UNAVAILABLE =
    "The project folder is unavailable. Reconnect its drive and refresh the workspace.";
constexpr std::string_view CANNOT_OPEN_FOLDER = "Cannot open project folder: ";
constexpr std::string_view UNKNOWN_FILE_FIELD = "Unknown integration file field.";

constexpr std::string_view UUID_URN_PREFIX = "urn:uuid:";

// True for an empty text as well, so the caller has to check the length first.
bool all_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

// 8-4-4-4-12 hexadecimal digits with hyphens between.
bool is_hyphenated_uuid(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each group's hyphen follows its digits: 8, then 8+1+4 = 13, 13+1+4 = 18 and 18+1+4 = 23.
        bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : hex_digit_value(text[i]) < 0)
            return false;
    }
    return true;
}

// Accepts four spellings, told apart by length: 32 bare digits, 36 with hyphens, 38 with braces
// around those, and 45 for the 9-byte URN prefix plus 36. Choosing by length first also keeps
// front(), back() and substr() within the text.
bool is_uuid_text(std::string_view id) {
    switch (id.size()) {
        case 32:
            return all_hex(id);
        case 36:
            return is_hyphenated_uuid(id);
        case 38:
            return id.front() == '{' && id.back() == '}' && is_hyphenated_uuid(id.substr(1, 36));
        case 45:
            return id.starts_with(UUID_URN_PREFIX) &&
                   is_hyphenated_uuid(id.substr(UUID_URN_PREFIX.size()));
        default:
            return false;
    }
}

// The provider, after the configuration's version and the provider's own check passed.
Result<const IntegrationProvider*> checked_provider(const Integration& integration) {
    const IntegrationProvider* provider = TRY(find_integration_provider(integration.provider_id));
    // The version is compared first, so a configuration written for another version gets that
    // message rather than a complaint from the provider's own check.
    if (provider->describe().config_version != integration.config_version)
        return fail(std::string(UNSUPPORTED_VERSION));
    TRY(provider->normalize_config(integration.config.value));
    return provider;
}

}  // namespace

// Returns the kv key, not a normalised id. The spelling is kept, so the same UUID with braces or
// upper-case digits makes a different key.
Result<std::string> validate_integration_id(std::string_view id) {
    if (!is_uuid_text(id))
        return fail(std::string(INVALID_ID));
    return std::string(INTEGRATION_KEY_PREFIX) + std::string(id);
}

Result<std::vector<Integration>> list_saved_integrations(WorkspaceState& workspace) {
    std::vector<Integration> integrations;
    {
        DatabaseGuard database = TRY(lock_database(workspace));
        auto statement = TRY(database->prepare(
            "SELECT value FROM kv WHERE key LIKE 'integration.v1.%' ORDER BY key"));
        while (TRY(statement.step())) {
            Result<Integration> read = parse_integration_json(statement.column_text(0));
            // One unreadable row fails the whole list; it is not skipped.
            if (!read)
                return fail(std::string(LISTED_ROW_UNREADABLE));
            integrations.push_back(std::move(read).value());
        }
    }
    // Lower-cased once per record; std::string compares bytes as unsigned, a proper prefix first.
    std::vector<std::pair<std::string, size_t>> order;
    order.reserve(integrations.size());
    for (size_t i = 0; i < integrations.size(); ++i)
        order.emplace_back(unicode_lower(integrations[i].name), i);
    // Equal lower-cased names keep the key order of the query: rows "Beta", "alpha", "ALPHA" come
    // out as "alpha", "ALPHA", "Beta". Sorting pairs of name and index avoids moving whole records
    // about.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Integration> sorted;
    sorted.reserve(integrations.size());
    // Each index occurs once in the order, so no record is moved from twice.
    for (const auto& [lowered, index] : order)
        sorted.push_back(std::move(integrations[index]));
    return sorted;
}

Result<Integration> save_integration_record(WorkspaceState& workspace, Integration integration) {
    std::string key = TRY(validate_integration_id(integration.id));
    std::string_view trimmed = trim_unicode_whitespace(integration.name);
    // The limit counts bytes after trimming, not characters: an "é" in UTF-8 takes two.
    if (trimmed.empty() || trimmed.size() > MAX_INTEGRATION_NAME_BYTES)
        return fail(std::string(INVALID_NAME));
    // The view points into the name itself, so its bytes are copied to a new string before the
    // name is replaced.
    integration.name = std::string(trimmed);
    TRY(checked_provider(integration));
    std::string json = serialize_integration(integration);
    if (json.size() > MAX_INTEGRATION_RECORD_BYTES)
        return fail(std::string(RECORD_TOO_LARGE));
    // Locked only once all checks have passed, so the provider's check never runs under the lock.
    DatabaseGuard database = TRY(lock_database(workspace));
    TRY(kv_write(database, key, json));
    return integration;
}

Result<void> remove_integration_record(WorkspaceState& workspace, std::string_view id) {
    DatabaseGuard database = TRY(lock_database(workspace));
    // Neither the row nor its provider is looked at, so a connection can be removed after its
    // provider is gone or its JSON has become unreadable. A DELETE that matches no row is no SQL
    // error.
    std::string key = TRY(validate_integration_id(id));
    return database->run("DELETE FROM kv WHERE key=?1", key);
}

Result<IntegrationWorkspace> load_integration_workspace(WorkspaceState& workspace,
                                                        std::string_view id) {
    std::string stored;
    {
        DatabaseGuard database = TRY(lock_database(workspace));
        std::string key = TRY(validate_integration_id(id));
        std::optional<std::string> row = TRY(kv_read(database, key));
        if (!row)
            return fail(std::string(NOT_FOUND));
        stored = std::move(*row);
    }
    // From here on the database lock is released: the provider reads outside files.
    Result<Integration> integration = parse_integration_json(stored);
    if (!integration)
        return fail(std::string(SAVED_ROW_UNREADABLE));
    // Tested before the provider is looked up, so a disabled integration reports that even when
    // its provider is no longer installed.
    if (!integration->enabled)
        return fail(std::string(DISABLED));
    const IntegrationProvider* provider = TRY(checked_provider(*integration));
    return provider->load_workspace(integration->config.value);
}

Result<void> open_integration_project_folder(WorkspaceState& workspace, std::string_view id,
                                             std::string_view project_id, DefaultOpener& opener) {
    // The workspace is loaded afresh, so the path comes from the provider's current data and the
    // caller supplies only ids. The project pointer below points into this object, which must
    // outlive it.
    IntegrationWorkspace loaded = TRY(load_integration_workspace(workspace, id));
    const IntegrationProject* project = nullptr;
    for (const IntegrationGroup& group : loaded.groups) {
        for (const IntegrationProject& candidate : group.projects) {
            if (candidate.id == project_id) {
                project = &candidate;
                // Leaves only the inner loop; the test after it ends the outer one, so the first
                // project with a matching id wins.
                break;
            }
        }
        if (project != nullptr)
            break;
    }
    if (project == nullptr)
        return fail(std::string(PROJECT_GONE));
    const std::string& path = project->path;
    // The loaded status may be out of date by now, so the folder is looked up again. A NUL byte is
    // refused because system calls would read the path only up to it.
    if (project->path_status != ProjectPathStatus::Available || !path.starts_with('/') ||
        path.find('\0') != std::string::npos || !is_folder(path))
        return fail(std::string(FOLDER_UNAVAILABLE));
    Result<std::string> canonical = canonical_path(path);
    if (!canonical)
        return fail(std::string(CANNOT_OPEN_FOLDER) + canonical.error());
    return opener.open(*canonical);
}

Result<std::vector<std::string>> integration_file_extensions(std::string_view provider_id,
                                                             std::string_view field_key) {
    const IntegrationProvider* provider = TRY(find_integration_provider(provider_id));
    IntegrationProviderDescriptor descriptor = provider->describe();
    for (IntegrationField& field : descriptor.fields) {
        // A field with the right key but another kind does not match. Moving the extensions out is
        // fine because the descriptor is this call's own copy.
        if (field.key == field_key && field.kind == INTEGRATION_FIELD_KIND_FILE)
            return std::move(field.extensions);
    }
    return fail(std::string(UNKNOWN_FILE_FIELD));
}

}  // namespace quillet
