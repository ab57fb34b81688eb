// The built-in project template "default" ("Standard project"). Start-up seeds it into the
// templates table when no "default" row exists; a row the user edited is never overwritten.
#pragma once

#include <string_view>
#include <vector>

#include "records/templates.h"

namespace quillet {

// The content of the built-in template's PROJECT.md: 14 lines, each ended by a line feed.
inline constexpr std::string_view DEFAULT_PROJECT_MD =
    "# {{name}}\n"
    "\n"
    "**Client:** {{client}}\n"
    "\n"
    "## Overview\n"
    "\n"
    "Describe the purpose of this project.\n"
    "\n"
    "## Tasks\n"
    "\n"
    "- [ ] Define the next step\n"
    "\n"
    "## Notes\n"
    "\n";

// The built-in templates: exactly the one "default" template. No failure.
std::vector<Template> default_templates();

}  // namespace quillet
