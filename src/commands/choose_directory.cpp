// The folder picker command.
#include "commands/choose_directory.h"

#include "base/text.h"

namespace quillet::commands {

// Passes a cancelled dialog on as a success without a value, so callers can tell it from a
// failure.
Result<std::optional<std::string>> choose_directory(runtime::AppHandle app) {
    std::optional<std::string> chosen = app.dialogs().choose_directory(CHOOSE_DIRECTORY_TITLE);
    if (!chosen)
        return std::nullopt;
    return utf8_lossy(*chosen);
}

}  // namespace quillet::commands
