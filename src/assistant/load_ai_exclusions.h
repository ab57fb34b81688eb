// Loading a project's AI exclusion context: the project folder, the saved settings, the
// compiled exclusion lists and the inspection matcher, gathered once per operation. The
// privacy module's services arrive as functions so the assistant does not build its own.
#pragma once

#include "assistant/ai_exclusion.h"
#include "base/result.h"
#include "workspace/workspace_state.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// What the exclusion check uses of the inspector's privacy module.
struct AiPrivacyServices {
    // The inspection matcher of the project folder `root` from the saved inspection patterns
    // and the project's .inspectorignore, or that module's sentence.
    std::function<Result<IgnoreRules>(const std::string& root,
                                      const std::vector<std::string>& patterns)>
        load_inspector_ignore_rules;
    SensitiveTextTest contains_sensitive_text;
};

// The context of project `project_id`: its folder as resolve_project_path gives it for the
// empty path, the settings of load_settings, the exclusion lists compiled at that folder and
// the inspection matcher. Returns the first failing step's sentence unchanged. Reads no
// .gitignore or .ignore and writes nothing. Blocking; takes the database lock briefly.
Result<AiExclusionContext> load_ai_exclusions(WorkspaceState& workspace,
                                              std::string_view project_id,
                                              const AiPrivacyServices& privacy);

}  // namespace quillet
