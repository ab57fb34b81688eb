// The AI preference commands. See ai_commands.h.
#include "commands/ai_commands.h"

#include <algorithm>

#include "ai/ask_ai.h"
#include "ai/chat_completion.h"
#include "ai/preferences.h"
#include "assistant/access_modes.h"
#include "inspector/context_document.h"
#include "runtime/runtime.h"
#include "runtime/task_context.h"

namespace quillet::commands {

namespace {

// Checks the arguments of the preference commands before handing them to the AI store, and answers
// a one-shot question in two stages. The first stage runs on the blocking pool and builds the
// request, calling back into a reader defined here when it needs the overview document. The second
// awaits the chat completion with the settings and messages of that request. A failure in either
// stage ends the command with its text.
constexpr size_t MAX_PREFERRED_MODELS = 100;

}  // namespace

Result<AiPreferences> ai_preferences(runtime::AppState& state) {
    return load_ai_preferences(*state.ai_store);
}

Result<AiPreferences> set_ai_selection(runtime::AppState& state, AiMode mode,
                                       const ModelChoice& choice) {
    // The model is checked only when one is present, so a choice without a model passes for every
    // provider but Claude.
    if (choice.provider == Provider::Claude || (choice.model && !is_valid_model_id(*choice.model)))
        return fail(std::string("Choose an available provider and a valid model."));
    return store_ai_selection(*state.ai_store, mode, choice);
}

Result<AiPreferences> save_preferred_local_models(runtime::AppState& state, Provider provider,
                                                  const std::vector<std::string>& models) {
    // The size test comes before the scan, so an oversized list is refused without checking its
    // ids: 100 entries go on to the id check, 101 do not. An empty list passes both tests and is
    // stored.
    if (!to_endpoint_provider(provider) || models.size() > MAX_PREFERRED_MODELS ||
        !std::all_of(models.begin(), models.end(), is_valid_model_id)) {
        return fail(std::string("Save up to 100 preferred models with valid model IDs."));
    }
    return store_preferred_models(*state.ai_store, provider, models);
}

asio::awaitable<Result<std::string>> ask_ai(runtime::AppState& state, const ProjectId& project_id,
                                            const std::string& prompt, bool include_overview) {
    // Coroutine rules of GCC 12 (see runtime.h): no TRY here, and the step is a named variable.
    auto step = [workspace = state.workspace, id = project_id.value, prompt,
                 include_overview]() -> Result<AskAiRequest> {
        // The reader borrows the step's own copy of the workspace handle, so it must not be kept
        // beyond the build_ask_ai_request call below. TRY is allowed in both lambdas because they
        // are plain functions, not coroutines.
        OverviewReader read_overview =
            [&workspace](std::string_view project, std::string_view name, size_t limit,
                         std::string_view label) -> Result<std::optional<RootDocumentText>> {
            // Credentials in the overview are replaced before its size is measured, and those
            // in the label beside it, unless the project grants full access.
            SecretRedaction redaction =
                context_redaction(TRY(load_assistant_access(*workspace, project)));
            // The callback takes its size from read_context_document instead of using limit
            // itself, so that function decides how much is read from the disk.
            auto document = TRY(read_context_document(
                [&](size_t read_limit) {
                    return read_root_document(*workspace, project, name, read_limit);
                },
                limit, redaction));
            // No document is a success with an empty value, distinct from a failed read, which TRY
            // has already returned.
            if (!document)
                return std::optional<RootDocumentText>();
            return std::optional<RootDocumentText>(RootDocumentText{
                std::move(document->text), document->truncated, context_label(label, redaction)});
        };
        return build_ask_ai_request(*workspace, id, prompt, include_overview, read_overview);
    };
    Result<AskAiRequest> request = co_await runtime::run_blocking(step);
    if (!request)
        co_return fail(std::move(request).error());
    // Every argument is a named variable: GCC 12 destroys temporaries of a co_await twice.
    CompletionServices services = keyring_completion_services(&runtime::run_blocking_step);
    // Settings and messages are moved out here, so request must not be used after this call.
    auto completion =
        request_chat_completion(std::move(request->settings), std::move(request->messages),
                                std::nullopt, std::move(services));
    CompletionOutcome reply = co_await std::move(completion);
    // The command's failure is plain text, so only the message of the completion's error is passed
    // on.
    if (!reply)
        co_return fail(std::move(reply.error().message));
    co_return std::move(*reply);
}

}  // namespace quillet::commands
