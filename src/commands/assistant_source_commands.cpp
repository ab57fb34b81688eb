// The source commands: the registries of the program's state handed to the assistant's
// operations.
#include "commands/assistant_source_commands.h"

#include "assistant/source_registries.h"
#include "commands/workspace_access.h"

namespace quillet::commands {

namespace {

// Bundles the approval registry, the prepared sources and the clock held in the program's state,
// so that preparing sources and answering an approval work on the same set. Both commands first
// obtain the workspace, then pass it on with the bundle.
assistant::SourceRegistries registries_of(runtime::AppState& state) {
    return {*state.source_approvals, *state.prepared_sources, state.source_clock};
}

}  // namespace

Result<SourcePreparation> prepare_assistant_sources(runtime::AppState& state,
                                                    const ProjectId& project_id,
                                                    const std::vector<std::string>& paths) {
    // Without a workspace the command returns its error here, before the registries are touched.
    // The local variable holds the workspace handle until the operation returns.
    auto workspace = TRY(workspace_of(state));
    auto registries = registries_of(state);
    return assistant::prepare_sources(registries, *workspace, project_id, paths);
}

Result<SourcePreparation> approve_assistant_sources(runtime::AppState& state,
                                                    const ProjectId& project_id,
                                                    const std::string& approval_id, bool allow) {
    auto workspace = TRY(workspace_of(state));
    auto registries = registries_of(state);
    return assistant::answer_source_approval(registries, *workspace, project_id, approval_id,
                                             allow);
}

Result<void> discard_assistant_sources(runtime::AppState& state, const ProjectId& project_id,
                                       const std::vector<std::string>& source_ids) {
    // Discarding needs neither the workspace nor the approvals, so it does not depend on
    // workspace_of succeeding.
    return assistant::discard_assistant_sources(*state.prepared_sources, project_id, source_ids);
}

}  // namespace quillet::commands
