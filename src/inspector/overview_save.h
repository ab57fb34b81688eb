// Saving PROJECT.md from a reviewed draft, and the per-project grant that allows it. The grant
// is one row of inspector_write_access; a save needs it twice (before the user is asked and
// again after) and refuses when PROJECT.md appeared, vanished or changed since the scan. Saving
// and changing the grant hold project_meta_lock throughout, so neither interleaves with the
// other; the database lock is taken only around single statements and never across the write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/results.h"
#include "workspace/workspace_state.h"

namespace quillet {

enum class WriteAccess { Off, On };

// Whether the inspector may save PROJECT.md for project `project_id`. Fails with load_project's
// sentence or the database's text. Blocking; takes the database lock briefly.
Result<bool> read_inspector_write_access(WorkspaceState& workspace, std::string_view project_id);

// Grants or withdraws the inspector's write access for project `project_id` and returns whether
// it is now granted; granting twice keeps one row, withdrawing a missing grant is no failure.
// Fails with the poisoned-lock sentence, load_project's sentence or the database's text.
// Blocking; holds project_meta_lock, the database lock inside it.
Result<bool> write_inspector_write_access(WorkspaceState& workspace, std::string_view project_id,
                                          WriteAccess access);

// Refuses with "Provide a nonempty Markdown draft under 128 KiB." a draft that is blank after
// trimming white space, longer than 131,072 bytes or holds a NUL byte. Any thread.
Result<void> check_overview_content(std::string_view content);

// Saves `content` as PROJECT.md in the project's registered folder through the editor's write
// path, expecting the file at `revision` (absent: it must still be missing and is created).
// Fails, in this order, with the poisoned-lock sentence, "Enable AI write access for this
// project before applying a draft." (the grant withdrawn meanwhile), project_root_folder's and
// check_overview_target's sentences, "CONFLICT: PROJECT.md changed after inspection. Inspect
// the project again." (created or deleted since the scan), and write_file_in_project's sentences
// (its "CONFLICT: " ones for an edited file). Nothing is written after a failure. Blocking;
// holds project_meta_lock, then file_write_lock inside write_file_in_project.
Result<FileContent> save_project_overview(WorkspaceState& workspace, std::string_view project_id,
                                          std::string_view content,
                                          const std::optional<std::string>& revision);

}  // namespace quillet
