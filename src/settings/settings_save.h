// Saving the application settings. The checks reach into the inspector, indexing and the
// supported tools, so saving sits on its own floor above those subsystems; the stored row itself
// is read and written through workspace/kv_store.h like every other settings reader.
#pragma once

#include "base/result.h"
#include "records/settings.h"
#include "workspace/workspace_state.h"

namespace quillet {

// Normalises and checks the record (inspector, file view, index settings, tools, tool ids, scan
// interval clamped, endpoints) and stores it as compact JSON in kv "settings". Returns the record
// as stored, or the first failing check's sentence (then nothing is written, so a refused save
// leaves the stored row exactly as it was), or the engine's message. Holds the database lock only
// for the write.
Result<Settings> check_and_save_settings(WorkspaceState& workspace, Settings settings);

}  // namespace quillet
