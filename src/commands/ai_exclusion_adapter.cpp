// The classifier over an AI-exclusion context. See ai_exclusion_adapter.h.
#include "commands/ai_exclusion_adapter.h"

#include <string>

namespace quillet::commands {

// Wraps an exclusion context in a closure that shares its ownership, so the classifier outlives
// the caller's pointer. An excluded path is a successful result holding the reason's sentence;
// only a classification that fails gives an error.
AiPathClassifier classifier_for(std::shared_ptr<AiExclusionContext> context) {
    return [context = std::move(context)](std::string_view path,
                                          bool directory) -> Result<std::optional<std::string>> {
        std::optional<ExclusionReason> reason =
            TRY(classify_ai_path(*context, path, directory ? EntryKind::folder : EntryKind::file));
        if (!reason)
            return std::optional<std::string>();
        return std::optional<std::string>(std::string(exclusion_reason_text(*reason)));
    };
}

}  // namespace quillet::commands
