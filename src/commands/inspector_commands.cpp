// The inspector review commands.
#include "commands/inspector_commands.h"

#include <algorithm>

#include "ai/cli_discovery.h"
#include "base/clock.h"
#include "inspector/inspector_context.h"
#include "inspector/inspector_exclusions.h"
#include "inspector/inspector_privacy.h"
#include "inspector/inspector_prompt.h"
#include "inspector/inspector_scan.h"
#include "inspector/inspector_settings_check.h"
#include "inspector/overview_draft.h"
#include "inspector/overview_save.h"
#include "inspector/overview_target.h"
#include "inspector/selected_path.h"
#include "runtime/runtime.h"
#include "runtime/task_context.h"
#include "workspace/project_rows.h"
#include "workspace/settings_store.h"

namespace quillet::commands {

namespace {

// The drafting instructions, the target and the checked extra file: everything decided before
// the user is asked and the project is scanned.
struct ReviewParts {
    // Holds the text returned by the sanitizer, not the raw composed prompt.
    std::string system_prompt;
    // The patterns from the settings; those of the single request stay in ScanOptions and reach
    // the scan separately.
    std::vector<std::string> exclusions;
    AiTarget target;
    // Empty when the request names no additional file, and then no question is asked.
    std::optional<std::string> extra_file;
    uint32_t output_tokens = 0;
    uint64_t timeout_minutes = 0;
};

// Works from a single load of the settings, so profile, limits, exclusions and target all agree
// with each other. The checks run from the settings themselves to the profile, the prompt, the
// target and lastly the extra file, and the first failure ends the call.
Result<ReviewParts> resolve_review_parts(runtime::AppState& state, WorkspaceState& workspace,
                                         const ProjectId& project_id,
                                         const std::optional<std::string>& profile_id,
                                         const ScanOptions& options) {
    Settings settings = TRY(load_settings(workspace));
    const InspectorSettings& inspector = settings.inspector;
    TRY(validate_inspector_settings(inspector));
    // An id given by the caller is used as it is: if it matches no profile the call fails below,
    // without falling back to the default profile.
    const std::string& wanted = profile_id ? *profile_id : inspector.default_profile_id;
    auto profile = std::find_if(inspector.profiles.begin(), inspector.profiles.end(),
                                [&](const InspectorProfile& p) { return p.id == wanted; });
    if (profile == inspector.profiles.end())
        return fail(
            "This inspector prompt profile is no longer available. Reopen the inspector and "
            "choose a profile.");
    // An empty result means the text was refused, so the review stops here instead of going on
    // with a shortened prompt.
    std::optional<SanitizedText> system_prompt =
        sanitize_for_ai(compose_inspector_system_prompt(*profile));
    if (!system_prompt)
        return fail(
            "The selected prompt or Markdown template contains a possible credential. Remove it "
            "before scanning.");

    ReviewParts parts;
    parts.system_prompt = std::move(system_prompt->text);
    parts.exclusions = inspector.exclude_patterns;
    parts.output_tokens = inspector.output_tokens;
    parts.timeout_minutes = inspector.timeout_minutes;
    // `inspector` and `profile` refer into `settings`, which is moved away here. Everything needed
    // from them must be copied into `parts` above this statement; reading them below it would use
    // a moved-from object.
    parts.target = TRY(resolve_ai_target(*state.ai_store, std::move(settings), AiMode::Inspector,
                                         ProcessEnvironment::of_this_process()));
    // Runs after the exclusions are filled in, because the file is validated against them.
    if (!options.additional_file.empty())
        parts.extra_file =
            TRY(validate_additional_file(workspace, project_id, options, parts.exclusions));
    return parts;
}

// With "Replace" and "/work/demo/PROJECT.md" this gives "Replace this file with the reviewed
// draft?", an empty line, and then the path.
std::string overview_question(std::string_view verb, std::string_view location) {
    return std::string(verb) + " this file with the reviewed draft?\n\n" + std::string(location);
}

Result<void> ask_for_extra_file(runtime::AppHandle app, const std::string& path,
                                const AiTarget& target) {
    std::string text = "Allow a one-time local read of this project file?\n\n" + path +
                       "\n\nYou can review the prepared excerpt before choosing whether to send "
                       "it to " +
                       ai_target_label(target) + ".";
    // No and Cancel are treated alike: either one fails the whole preparation instead of scanning
    // without the file.
    runtime::ConfirmAnswer answer = app.dialogs().confirm(std::string(EXTRA_FILE_TITLE), text,
                                                          runtime::ConfirmButtons::YesNoCancel);
    if (answer != runtime::ConfirmAnswer::Yes)
        return fail("The additional file was not approved. Clear it to scan without it.");
    return {};
}

std::vector<ReviewDocument> review_documents(const InspectorSnapshot& snapshot) {
    std::vector<ReviewDocument> documents;
    for (size_t i = 0; i < snapshot.evidence.documents.size(); ++i) {
        const EvidenceDocument& document = snapshot.evidence.documents[i];
        // The approval mark depends on position: with `approved_first` set and three documents the
        // marks are true, false, false; without it all are false. The evidence order must
        // therefore be kept up to this point.
        documents.push_back(ReviewDocument{document.path, document.content, document.truncated,
                                           snapshot.approved_first && i == 0});
    }
    return documents;
}

}  // namespace

bool confirm_dialog(runtime::AppHandle app, const std::string& title, const std::string& text) {
    return app.dialogs().confirm(title, text, runtime::ConfirmButtons::YesNoCancel) ==
           runtime::ConfirmAnswer::Yes;
}

Result<InspectorContextView> prepare_inspector_context(runtime::AppState& state,
                                                       WorkspaceState& workspace,
                                                       runtime::AppHandle app,
                                                       const ProjectId& project_id,
                                                       const std::optional<std::string>& profile_id,
                                                       const ScanOptions& options) {
    // The request's own options are checked first, before any settings are loaded or a dialog
    // appears.
    TRY(check_scan_options(options));
    // Built just to learn whether the patterns are valid; the result is discarded, and the scan
    // receives `options` again.
    TRY(build_inspector_exclusions(options.exclude_patterns));
    ReviewParts parts =
        TRY(resolve_review_parts(state, workspace, project_id, profile_id, options));
    // The question must come before the scan, which is given the path of the extra file.
    if (parts.extra_file)
        TRY(ask_for_extra_file(app, *parts.extra_file, parts.target));

    InspectorSnapshot snapshot = TRY(
        prepare_inspector_scan(workspace, project_id, options, parts.exclusions, parts.extra_file));
    // The option counts KiB and the budget counts bytes, so an input of 96 becomes 98304.
    uint64_t budget_bytes = options.input_kib * 1024;
    BudgetedPrompt prompt =
        TRY(check_prompt_budget(parts.target, parts.system_prompt, snapshot, budget_bytes));

    PreparedInspectorContext context;
    context.id = new_record_id();
    context.project_id = project_id.value;
    context.destination = ai_target_label(parts.target);
    context.messages = std::move(prompt.messages);
    // The size has to be read before the next statement moves the payload out of `prompt`.
    context.input_bytes = prompt.payload.size();
    context.prompt = std::move(prompt.payload);
    context.system_prompt = std::move(parts.system_prompt);
    context.documents = review_documents(snapshot);
    context.tree = std::move(snapshot.evidence.tree);
    context.coverage = snapshot.evidence.coverage;
    context.budget_bytes = budget_bytes;
    context.output_tokens = parts.output_tokens;
    context.timeout_minutes = parts.timeout_minutes;
    context.target = std::move(parts.target);
    context.overview_revision = std::move(snapshot.overview_revision);
    context.write_blocked = std::move(snapshot.write_blocked);

    // The view is made while `context` is still whole, as the context is moved into the store
    // below. It is built before `created` is set.
    InspectorContextView view = inspector_context_view(context);
    // One reading of the clock serves both as the creation time and as the store's current time,
    // so the new entry has an age of exactly zero when it is stored.
    MonotonicInstant now = std::chrono::steady_clock::now();
    context.created = now;
    TRY(store_inspector_context(*state.inspector_contexts, std::move(context), now));
    return view;
}

asio::awaitable<Result<OverviewDraftReply>> draft_project_overview(runtime::AppState& state,
                                                                   const ProjectId& project_id,
                                                                   const std::string& context_id) {
    // Coroutine rules of GCC 12 (see runtime.h): no TRY here, and the step is a named variable.
    Result<PreparedInspectorContext> context = take_inspector_context(
        *state.inspector_contexts, project_id.value, context_id, std::chrono::steady_clock::now());
    if (!context)
        co_return fail(std::move(context).error());
    // Captures copies of the workspace handle and the id string, so the check running on the
    // blocking pool does not refer to this coroutine's parameters.
    auto check = [workspace = state.workspace, id = project_id.value]() -> Result<void> {
        TRY(load_project(*workspace, id));
        return {};
    };
    Result<void> loaded = co_await runtime::run_blocking(check);
    if (!loaded)
        co_return fail(std::move(loaded).error());
    // Read before the context is moved into the request below. A setting of 5 minutes becomes a
    // limit of 300 seconds.
    std::chrono::steady_clock::duration limit = std::chrono::minutes(context->timeout_minutes);
    DraftServices services{keyring_completion_services(&runtime::run_blocking_step),
                           &runtime::run_blocking_step};
    auto drafting = request_overview_draft(std::move(*context), limit, std::move(services));
    Result<OverviewDraftReply> reply = co_await std::move(drafting);
    co_return reply;
}

Result<bool> get_inspector_write_access(WorkspaceState& workspace, const ProjectId& project_id) {
    return read_inspector_write_access(workspace, project_id.value);
}

Result<bool> set_inspector_write_access(WorkspaceState& workspace, runtime::AppHandle app,
                                        runtime::WindowHandle, const ProjectId& project_id,
                                        bool enabled) {
    // Withdrawing goes straight to the write, without loading the project or showing a dialog.
    if (!enabled)
        return write_inspector_write_access(workspace, project_id.value, WriteAccess::Off);
    // Loaded for its path, which the question shows so that the user can see which folder is
    // meant.
    Project project = TRY(load_project(workspace, project_id.value));
    std::string text = "Project folder\n" + project.path +
                       "\n\nAllow the inspector to save approved PROJECT.md drafts for this "
                       "project? Each save still requires confirmation.";
    if (confirm_dialog(app, std::string(ENABLE_ACCESS_TITLE), text))
        return write_inspector_write_access(workspace, project_id.value, WriteAccess::On);
    // The stored value is read back instead of returning false, because the grant may already have
    // been on when the user declined to enable it.
    return read_inspector_write_access(workspace, project_id.value);
}

Result<std::optional<FileContent>> apply_project_overview(
    WorkspaceState& workspace, runtime::AppHandle app, runtime::WindowHandle,
    const ProjectId& project_id, const std::string& content,
    const std::optional<std::string>& revision) {
    TRY(check_overview_content(content));
    // A failed read leaves through TRY with its own error, whereas a grant that reads as false
    // gets the sentence below. Both happen before the user is asked anything.
    if (!TRY(read_inspector_write_access(workspace, project_id.value)))
        return fail(std::string("Enable inspector full access for this project before saving."));
    Project project = TRY(load_project(workspace, project_id.value));
    std::string location = project.path + "/" + std::string(OVERVIEW_FILE_NAME);
    // The presence of a revision alone picks the wording; the disk is not looked at here. The same
    // revision goes on to the save below.
    std::string_view verb = revision ? "Replace" : "Create";
    // Declining counts as success with an empty value, so callers can tell it from a failed save.
    if (!confirm_dialog(app, std::string(verb) + " PROJECT.md?", overview_question(verb, location)))
        return std::optional<FileContent>();
    return TRY(save_project_overview(workspace, project_id.value, content, revision));
}

Result<void> discard_inspector_context(runtime::AppState& state, const std::string& context_id) {
    return discard_context_entry(*state.inspector_contexts, context_id,
                                 std::chrono::steady_clock::now());
}

}  // namespace quillet::commands
