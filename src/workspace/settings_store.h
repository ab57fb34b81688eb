// The application settings: one Settings record in kv "settings". Loading fills defaults for a
// database without settings and decides whether onboarding is complete. Saving checks the record
// against several subsystems, so it lives above them in settings/settings_save.h.
#pragma once

#include "base/result.h"
#include "records/settings.h"
#include "workspace/workspace_state.h"

namespace quillet {

// The stored settings, normalised. Without stored settings: the defaults, with
// onboardingCompleted true when the database predates the "onboarding.v1" row and holds a
// source. Stored settings without the key "onboardingCompleted" count as onboarded. Fails with
// the JSON reader's text for a stored text that is not a valid record, the engine's message when
// the onboarding query fails, or the text of list_sources. Takes the database lock itself.
Result<Settings> load_settings(WorkspaceState& workspace);

// True when the indexing rules differ in a way that needs a new index pass: followGitignore,
// the exclusion lists (every field, in order) or the user's folder or file patterns.
bool index_settings_changed(const IndexSettings& before, const IndexSettings& after);

}  // namespace quillet
