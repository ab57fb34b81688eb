// Opens files, folders and web links with the user's default application, for the window's own
// needs (links the web view will not show itself); the back end uses DesktopOpener directly.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/default_apps/default_apps.h"

namespace quillet::platform {

// shell_open of `target` without a working folder; see platform/default_apps/default_apps.h.
// Any thread.
Result<void> open_with_default_application(const std::string& target);

}  // namespace quillet::platform
