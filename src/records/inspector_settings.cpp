// The built-in inspector profile and the default inspector settings.
#include "records/inspector_settings.h"

namespace quillet {

// Supplies the fallback inspector settings and the prompt text their single profile carries. The
// adjacent literals join into one line, so each piece but the last must end with a space.
const std::string_view STANDARD_INSPECTOR_PROMPT =
    "Draft a PROJECT.md overview from the supplied local project evidence. Describe the project "
    "purpose, layout, technologies, documented setup, and known next steps where applicable. Cite "
    "relevant relative source paths. Preserve useful documented facts and tasks from an existing "
    "overview. Mark gaps and uncertain inferences clearly. Start the document with a top-level "
    "heading.";

// `default_profile_id` has to match the `id` of the profile below, so change both together. The
// prompt is copied into an owned string, so editing the returned profile leaves the constant
// untouched.
InspectorSettings default_inspector_settings() {
    return InspectorSettings{
        .output_tokens = 50000,
        .timeout_minutes = 45,
        .default_profile_id = "standard",
        .profiles = {InspectorProfile{
            .id = "standard",
            .name = "Standard overview",
            .prompt = std::string(STANDARD_INSPECTOR_PROMPT),
            .templates = {},
        }},
        .exclude_patterns = {},
    };
}

}  // namespace quillet
