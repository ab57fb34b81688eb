// The application settings: one Settings record in kv "settings". Loading fills defaults for a
// database without settings and decides whether onboarding is complete; saving checks the whole
// record first, so a refused save leaves the stored row exactly as it was.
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

// Normalises and checks the record (inspector, file view, index settings, tools, tool ids, scan
// interval clamped, endpoints) and stores it as compact JSON. Returns the record as stored, or
// the first failing check's sentence (then nothing is written), or the engine's message. Holds
// the database lock only for the write.
Result<Settings> save_settings_body(WorkspaceState& workspace, Settings settings);

// True when the indexing rules differ in a way that needs a new index pass: followGitignore,
// the exclusion lists (every field, in order) or the user's folder or file patterns.
bool index_settings_changed(const IndexSettings& before, const IndexSettings& after);

}  // namespace quillet
