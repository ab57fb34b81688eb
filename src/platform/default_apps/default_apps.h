// Opening files, folders and links with the application the desktop associates with them, through
// GIO's default handlers (the same associations the file manager uses), and asking whether a URL
// scheme has a handler at all. Window-free, so the desktop program, the test host and the tests
// link it alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "integrations/web_links.h"

namespace quillet::platform {

// Opens `target` (an absolute path, or a URL with a scheme; a file URI counts as its path) with
// its default application, started in `working_folder` when one is given, and returns once the
// application is started. Fails with "The system could not open this item (association error " +
// n + "). Check its default application.", where n is 2 when the target (or the working folder)
// does not exist or the application's program is missing, 5 when access is denied, and 31 when
// no application is associated or it cannot start. Blocking; any thread.
Result<void> shell_open(const std::string& target,
                        const std::optional<std::string>& working_folder);

// True when the desktop has a default handler for URLs of `scheme` (no "://"), that is an
// application for the type x-scheme-handler/<scheme>. Blocking (reads the desktop's application
// files); any thread.
bool url_protocol_registered(std::string_view scheme);

// The back end's opener over shell_open.
class DesktopOpener : public DefaultOpener {
public:
    Result<void> open(const std::string& target) override {
        return shell_open(target, std::nullopt);
    }
    Result<void> open_in(const std::string& target, const std::string& working_folder) override {
        return shell_open(target, working_folder);
    }
    bool url_protocol_registered(std::string_view scheme) override {
        return platform::url_protocol_registered(scheme);
    }
};

}  // namespace quillet::platform
