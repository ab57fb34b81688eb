// Whether the project's overview file PROJECT.md may be replaced by the inspector: it must be a
// regular file directly inside the project folder, never a link, folder or special file. The
// scan checks it before reading the current text, and the save checks it again before writing.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet {

inline constexpr std::string_view OVERVIEW_FILE_NAME = "PROJECT.md";

enum class OverviewTarget { Absent, Present };

// Looks at "PROJECT.md" in `project_folder` without following a link: Absent when it does not
// exist, Present when it is a regular file. Fails with "PROJECT.md must be a visible, regular
// file inside the project." for anything else (folder, link, FIFO, socket, device) and "Could
// not check PROJECT.md: " + the system's text for any other error. Blocking.
Result<OverviewTarget> check_overview_target(const std::string& project_folder);

}  // namespace quillet
