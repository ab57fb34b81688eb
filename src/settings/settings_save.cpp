// Saving the settings: every check runs before the database lock is taken, so a refused record
// never touches the stored row, and the lock is held only for the one upsert.
#include "settings/settings_save.h"

#include "base/json_codec.h"
#include "indexing/exclusion_rules.h"
#include "settings/settings_checks.h"
#include "workspace/kv_store.h"

namespace quillet {

Result<Settings> check_and_save_settings(WorkspaceState& workspace, Settings settings) {
    settings = TRY(check_settings_for_save(std::move(settings)));
    std::string text = json::write_json(settings);
    {
        auto database = TRY(lock_database(workspace));
        TRY(kv_write(database, "settings", text));
    }
    return settings;
}

}  // namespace quillet
