// Loading the settings row and comparing index settings. A database created by this program
// carries the "onboarding.v1" row, so its onboarding flag is whatever the user saved; older
// databases had no flag, and for them an existing source proves the user went through set-up.
#include "workspace/settings_store.h"

#include "base/json_codec.h"
#include "base/json_value.h"
#include "workspace/kv_store.h"
#include "workspace/project_rows.h"

namespace quillet {

Result<Settings> load_settings(WorkspaceState& workspace) {
    std::optional<std::string> stored;
    {
        auto database = TRY(lock_database(workspace));
        // A failed read fails the load: the defaults in its place would let an index pass read
        // folders the user excluded.
        stored = TRY(kv_read(database, "settings"));
    }
    bool legacy = false;
    if (stored) {
        auto parsed = json::parse_json(*stored);
        legacy = parsed && parsed->is_object() && parsed->find("onboardingCompleted") == nullptr;
    }
    bool onboarding_row = false;
    {
        auto database = TRY(lock_database(workspace));
        onboarding_row = TRY(database->query_int64(
                             "SELECT EXISTS(SELECT 1 FROM kv WHERE key='onboarding.v1')")) != 0;
    }
    Settings settings;
    bool has_source = false;
    if (stored) {
        settings = TRY(json::read_json<Settings>(*stored));
    } else {
        if (!onboarding_row)
            has_source = !TRY(list_sources(workspace)).empty();
        settings = default_settings();
    }
    if (legacy || has_source)
        settings.onboarding_completed = true;
    normalize_ai_endpoint_list(settings);
    return settings;
}

bool index_settings_changed(const IndexSettings& before, const IndexSettings& after) {
    if (before.follow_gitignore != after.follow_gitignore)
        return true;
    if (!exclusion_profiles_equal(before.profiles, after.profiles))
        return true;
    return before.folder_patterns != after.folder_patterns ||
           before.file_patterns != after.file_patterns;
}

}  // namespace quillet
