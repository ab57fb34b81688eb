// The AI exclusion loader bound to the inspector's privacy services, as the listing and the file
// operations use it: one call per operation builds the project's classifier.
#pragma once

#include <string>

#include "assistant/load_ai_exclusions.h"
#include "workspace/ai_exclusion_check.h"
#include "workspace/workspace_state.h"

namespace quillet {

// The privacy services of the inspector module: its matcher and its sensitive-text test.
const AiPrivacyServices& inspector_privacy_services();

// A loader that builds the classifier of `project_id` with load_ai_exclusions when called.
// The workspace must outlive the loader. Blocking when called.
AiExclusionLoader ai_exclusion_loader(WorkspaceState& workspace, std::string project_id);

}  // namespace quillet
