// Saving the settings: every check runs before the database lock is taken, so a refused record
// never touches the stored row, and the lock is held only for the one upsert.
#include "settings/settings_save.h"

#include "base/json_codec.h"
#include "indexing/exclusion_rules.h"
#include "settings/settings_checks.h"
#include "workspace/kv_store.h"

namespace quillet {

Result<Settings> save_settings_body(WorkspaceState& workspace, Settings settings) {
    normalize_ai_endpoint_list(settings);
    TRY(validate_inspector_settings(settings.inspector));
    TRY(validate_file_settings(settings.files));
    TRY(validate_index_settings(settings.indexing));
    TRY(validate_tools(settings.tools));
    settings.scan_interval_seconds = clamp_scan_interval(settings.scan_interval_seconds);
    TRY(validate_ai_endpoints(settings.ai_providers));
    std::string text = json::write_json(settings);
    {
        auto database = TRY(lock_database(workspace));
        TRY(kv_write(database, "settings", text));
    }
    return settings;
}

}  // namespace quillet
