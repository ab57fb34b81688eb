// The commands that prepare, approve and discard attached sources. Each reads the registries
// and their clock from the program's state; none emits an event.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "records/assistant_sources.h"
#include "records/identifiers.h"
#include "runtime/app_state.h"

namespace quillet::commands {

// prepare_assistant_sources: see assistant::prepare_sources. Blocking.
Result<SourcePreparation> prepare_assistant_sources(runtime::AppState& state,
                                                    const ProjectId& project_id,
                                                    const std::vector<std::string>& paths);

// approve_assistant_sources: see assistant::answer_source_approval. Blocking.
Result<SourcePreparation> approve_assistant_sources(runtime::AppState& state,
                                                    const ProjectId& project_id,
                                                    const std::string& approval_id, bool allow);

// discard_assistant_sources: see assistant::discard_assistant_sources; answers null. Blocking: a
// send holds the prepared-sources lock across its database write, which may wait out the
// database's busy time-out.
Result<void> discard_assistant_sources(runtime::AppState& state, const ProjectId& project_id,
                                       const std::vector<std::string>& source_ids);

}  // namespace quillet::commands
