// choose_directory: the native folder picker with which the user picks a project source.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "runtime/shell.h"

namespace quillet::commands {

inline constexpr const char* CHOOSE_DIRECTORY_TITLE = "Choose a project source directory";

// Shows the folder picker titled "Choose a project source directory" (no starting folder) and
// returns the chosen path, or nothing when the user cancelled. A path that is not valid UTF-8
// comes back with each invalid byte replaced by U+FFFD. Reads and writes nothing else. Blocking:
// waits for the user.
Result<std::optional<std::string>> choose_directory(runtime::AppHandle app);

}  // namespace quillet::commands
