// The commands that prepare an inspector review and drop one: the preparation resolves the
// drafting instructions and the AI target, asks once before reading an extra file, scans the
// project within the input budget and keeps the reviewed context in memory for the draft.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "records/identifiers.h"
#include "records/inspector.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"
#include "workspace/workspace_state.h"

namespace quillet::commands {

inline constexpr std::string_view EXTRA_FILE_TITLE = "Read this specific file?";

// Prepares and stores a review of project `project_id` for the profile `profile_id` (the
// settings' default profile when absent). Fails, in this order, with "Use a 4–96 KiB input
// budget and project-relative paths up to 512 bytes.", the exclusion sentences, the settings'
// sentences, "This inspector prompt profile is no longer available. Reopen the inspector and
// choose a profile.", "The selected prompt or Markdown template contains a possible credential.
// Remove it before scanning.", resolve_ai_target's and validate_additional_file's sentences,
// "The additional file was not approved. Clear it to scan without it." (any answer but Yes to
// "Read this specific file?"), the scan's and the budget's sentences, and the poisoned-lock
// sentence; nothing is stored after a failure. Blocking: shows a dialog when a file is named.
Result<InspectorContextView> prepare_inspector_context(runtime::AppState& state,
                                                       WorkspaceState& workspace,
                                                       runtime::AppHandle app,
                                                       const ProjectId& project_id,
                                                       const std::optional<std::string>& profile_id,
                                                       const ScanOptions& options);

// Drops the context `context_id` and every expired one; an unknown id is no failure. Fails only
// with "poisoned lock: another task failed inside". Answers inline.
Result<void> discard_inspector_context(runtime::AppState& state, const std::string& context_id);

}  // namespace quillet::commands
