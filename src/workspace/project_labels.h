// The user's labels on a project (alias, client, tags, colour, pinned, hidden) and the time it
// was last opened. Labels live only in the database; the project folder is never touched.
// Every change is a read-modify-write under project_meta_lock that checks the whole patch before
// writing, so a refused patch leaves the stored project exactly as it was.
#pragma once

#include <string_view>

#include "base/result.h"
#include "records/identifiers.h"
#include "records/library.h"
#include "workspace/workspace_state.h"

namespace quillet {

// True for "#" followed by exactly six ASCII hexadecimal digits (either case).
bool is_hex_colour(std::string_view text);

// Applies the present keys of the patch, in the order alias, client, tags, colour, flags, and
// stores the project. Fails with "poisoned lock: another task failed inside", the text of
// load_project, "Alias is too long.", "Client is too long.", "Use at most 50 short tags." (each
// also for a label holding U+0000), "Choose a valid hexadecimal colour." or the text of
// upsert_project. Blocking.
Result<Project> update_project(WorkspaceState& workspace, const ProjectId& project_id,
                               const ProjectPatch& patch);

// Sets lastOpened to now and stores the project. Fails with the poisoned-lock sentence, the text
// of load_project or the text of upsert_project. Blocking.
Result<Project> touch_project(WorkspaceState& workspace, const ProjectId& project_id);

}  // namespace quillet
