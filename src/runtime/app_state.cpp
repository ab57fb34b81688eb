// The program's shared state. See app_state.h.
#include "runtime/app_state.h"

#include <utility>

namespace quillet::runtime {

// The registries and flags are allocated here, each under its own shared handle, so a worker that
// copied one can keep using it after AppState is gone. The two pointers passed in are stored
// unchecked. chat_turn is not a parameter: it starts default-initialised and has to be filled in
// before the first command runs.
AppState::AppState(std::shared_ptr<WorkspaceState> opened_workspace, std::shared_ptr<AiStore> store,
                   std::string word_work)
    : workspace(std::move(opened_workspace)),
      ai_store(std::move(store)),
      running_chats(std::make_shared<Guarded<RunningChats>>()),
      source_approvals(std::make_shared<Guarded<assistant::SourceApprovals>>()),
      prepared_sources(std::make_shared<Guarded<assistant::PreparedSources>>()),
      source_clock(assistant::steady_monotonic_clock()),
      word_sessions(std::make_shared<Guarded<word::WordSessionMap>>()),
      word_clock(word::steady_session_clock()),
      word_work_folder(std::move(word_work)),
      inspector_contexts(std::make_shared<Guarded<InspectorContexts>>()),
      reconcile_running(std::make_shared<std::atomic<bool>>(false)),
      reconcile_requested(std::make_shared<std::atomic<bool>>(false)),
      reconcile_full(std::make_shared<std::atomic<bool>>(false)) {}

}  // namespace quillet::runtime
