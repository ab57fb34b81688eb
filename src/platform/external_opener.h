// Opens files, folders and web links with the user's default application through xdg-open,
// started from an argument vector (no shell), so that a path or address can never become a
// command.
#pragma once

#include <string>

#include "base/result.h"
#include "integrations/web_links.h"

namespace quillet::platform {

// Starts `xdg-open <target>` (found on the search path) and does not wait for the application,
// which may run for as long as the user keeps it open. Fails with "Could not open " + target +
// ": " followed by the system's text when xdg-open cannot start, and refuses a target that
// begins with "-" (it would be read as an option). Any thread.
Result<void> open_with_default_application(const std::string& target);

// The desktop program's opener for the back end.
class XdgOpener : public DefaultOpener {
public:
    Result<void> open(const std::string& target) override {
        return open_with_default_application(target);
    }
};

}  // namespace quillet::platform
