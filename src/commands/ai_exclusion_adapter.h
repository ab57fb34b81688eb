// Hands a project's AI-exclusion context to the listing and the file operations, which take a
// plain classifier so that the workspace layer does not depend on the assistant's rules.
#pragma once

#include <memory>

#include "assistant/ai_exclusion.h"
#include "workspace/ai_exclusion_check.h"

namespace quillet::commands {

// A classifier over the context: nullopt for an allowed path, the reason's sentence for an
// excluded one, the classification's failure text otherwise. It fills the context's ignore cache
// as it goes, so it must stay on the thread of the operation that built the context.
AiPathClassifier classifier_for(std::shared_ptr<AiExclusionContext> context);

}  // namespace quillet::commands
