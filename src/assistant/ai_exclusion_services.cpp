// Binding the AI exclusion loader to the inspector's privacy module.
#include "assistant/ai_exclusion_services.h"

#include "assistant/ai_exclusion.h"
#include "inspector/inspector_ignore.h"
#include "inspector/inspector_privacy.h"

namespace quillet {

// Connects the assistant's exclusion rules to the inspector's matcher and sensitive-text test. The
// services are built once, on first use, and handed by reference to load_ai_exclusions whenever a
// loader runs.
const AiPrivacyServices& inspector_privacy_services() {
    static const AiPrivacyServices services{
        [](const std::string& root, const std::vector<std::string>& patterns) {
            return load_inspector_ignore_rules(root, patterns, {});
        },
        [](std::string_view text) { return contains_sensitive_text(text); },
    };
    return services;
}

AiExclusionLoader ai_exclusion_loader(WorkspaceState& workspace, std::string project_id) {
    // The id is owned by the callable while the workspace is only referenced. Each call loads
    // again and returns a classifier with its own context.
    return [&workspace, project_id = std::move(project_id)]() -> Result<AiPathClassifier> {
        auto context = TRY(load_ai_exclusions(workspace, project_id, inspector_privacy_services()));
        return make_ai_path_classifier(std::move(context));
    };
}

}  // namespace quillet
