// Opens web addresses in the user's default browser through xdg-open, started from an argument
// vector (no shell), so that an address can never become a command.
#pragma once

#include <string>

#include "base/result.h"

namespace quillet::platform {

// Starts `xdg-open <uri>` (found on the search path) and does not wait for it. Fails with
// "Could not open the link: " followed by the system's text when the program cannot start. Any
// thread.
Result<void> open_in_default_browser(const std::string& uri);

}  // namespace quillet::platform
