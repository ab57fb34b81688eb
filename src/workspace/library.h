// The library snapshot: sources, visible projects, templates, settings and the index status in
// one record, which the front end renders the whole library from. Each part is read under its own
// short hold of its lock; no transaction spans them.
#pragma once

#include "base/result.h"
#include "records/library_snapshot.h"
#include "workspace/workspace_state.h"

namespace quillet {

// Every template, the built-in "default" first and then the others by id. Fails with the
// engine's message or the JSON reader's text (one bad row fails the whole list). Takes the
// database lock.
Result<std::vector<Template>> list_templates(WorkspaceState& workspace);

// The library's stored parts: sources, projects, templates and settings, read in that order (the
// first failing part's text ends it), with the index status left at its default. They are read
// from the database only when it has been written since the last read (by any connection; see
// DatabaseRevision); otherwise the parts of that read are shared again. The settings' hasKey
// flags are as stored. Blocking.
Result<std::shared_ptr<const LibrarySnapshot>> load_stored_library(WorkspaceState& workspace);

// The snapshot: the stored parts, then the live index status. The settings' hasKey flags are as
// stored (refresh them from the keyring before the snapshot reaches the front end). Blocking.
Result<LibrarySnapshot> load_library(WorkspaceState& workspace);

}  // namespace quillet
