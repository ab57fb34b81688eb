// The four loading steps in their fixed order; each failure is passed on as it is.
#include "assistant/load_ai_exclusions.h"

#include "workspace/project_file_access.h"
#include "workspace/settings_store.h"

namespace quillet {

// Resolves the project id to a folder and reads the saved settings first, because both matchers
// are built from them: the exclusion lists from the indexing settings, the inspection matcher from
// the inspector's patterns. A failing step returns before any context exists.
Result<AiExclusionContext> load_ai_exclusions(WorkspaceState& workspace,
                                              std::string_view project_id,
                                              const AiPrivacyServices& privacy) {
    std::string root = TRY(resolve_project_path(workspace, project_id, ""));
    Settings settings = TRY(load_settings(workspace));
    auto exclusion_matcher = TRY(compile_exclusion_matcher(root, settings.indexing));
    auto inspector_matcher =
        TRY(privacy.load_inspector_ignore_rules(root, settings.inspector.exclude_patterns));
    // The folder path is moved only now, after both matchers were built from it.
    return AiExclusionContext{
        std::move(root),
        std::move(exclusion_matcher.folder_rules),
        std::move(exclusion_matcher.file_rules),
        std::move(inspector_matcher),
        settings.indexing.follow_gitignore ? FollowGitignore::Yes : FollowGitignore::No,
        privacy.contains_sensitive_text,
        {}};
}

}  // namespace quillet
