// The commands that prepare an inspector review and drop one: the preparation resolves the
// drafting instructions and the AI target, asks once before reading an extra file, scans the
// project within the input budget and keeps the reviewed context in memory for the draft.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "base/result.h"
#include "inspector/overview_draft.h"
#include "records/identifiers.h"
#include "records/inspector.h"
#include "records/results.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"
#include "workspace/workspace_state.h"

namespace quillet::commands {

inline constexpr std::string_view EXTRA_FILE_TITLE = "Read this specific file?";
inline constexpr std::string_view ENABLE_ACCESS_TITLE = "Enable inspector full access?";

// Asks the user with Yes, No and Cancel (the shell's dialog, owned by the main window); true
// only for Yes. Blocks until the user answers; hold no lock while calling it.
bool confirm_dialog(runtime::AppHandle app, const std::string& title, const std::string& text);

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

// Takes the context `context_id` of project `project_id` (consumed whatever follows), checks on
// the blocking pool that the project still loads, and asks the context's target for a draft
// within its time limit (see request_overview_draft). Plain failures: take_inspector_context's
// sentence, load_project's ("Project not found. Refresh your library."), "The AI endpoint did
// not return a usable Markdown draft." and a failed background step; a provider's failure is a
// DraftFailureReply. Holds no blocking-pool thread while the provider works.
asio::awaitable<Result<OverviewDraftReply>> draft_project_overview(runtime::AppState& state,
                                                                   const ProjectId& project_id,
                                                                   const std::string& context_id);

// Whether the inspector may save PROJECT.md for the project; read_inspector_write_access.
Result<bool> get_inspector_write_access(WorkspaceState& workspace, const ProjectId& project_id);

// Withdraws the grant without asking, or, after "Enable inspector full access?" was answered
// Yes, grants it; returns the grant as it stands afterwards (unchanged when the user declined).
// Fails with load_project's sentence before asking, or the sentences of
// write_inspector_write_access and read_inspector_write_access. `window` is the calling window,
// which must exist. Blocking: shows a dialog when enabling, holding no lock meanwhile.
Result<bool> set_inspector_write_access(WorkspaceState& workspace, runtime::AppHandle app,
                                        runtime::WindowHandle window, const ProjectId& project_id,
                                        bool enabled);

// Saves a reviewed draft as the project's PROJECT.md after the user confirmed "Create
// PROJECT.md?" (no `revision`) or "Replace PROJECT.md?"; nothing when the user declined. Fails
// before asking with "Provide a nonempty Markdown draft under 128 KiB.", the grant's read
// sentences, "Enable inspector full access for this project before saving." and load_project's
// sentence; after it with save_project_overview's. Blocking: shows a dialog, holding no
// lock meanwhile.
Result<std::optional<FileContent>> apply_project_overview(
    WorkspaceState& workspace, runtime::AppHandle app, runtime::WindowHandle window,
    const ProjectId& project_id, const std::string& content,
    const std::optional<std::string>& revision);

// Drops the context `context_id` and every expired one; an unknown id is no failure. Fails only
// with "poisoned lock: another task failed inside". Answers inline.
Result<void> discard_inspector_context(runtime::AppState& state, const std::string& context_id);

}  // namespace quillet::commands
