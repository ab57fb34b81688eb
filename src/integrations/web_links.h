// Web links the front end asks the desktop to open. Only plain http and https links are handed
// on, in the normalised form a browser would produce, and never one that carries a user name or
// password: such links are a common way to disguise where a link really goes.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet {

// Opens a file, folder or link with the application registered for it (the "open" verb of the
// desktop). Implementations live with the platform; tests use a recording fake.
class DefaultOpener {
public:
    virtual ~DefaultOpener() = default;
    // Fails with one sentence when nothing could be opened. Blocking.
    virtual Result<void> open(const std::string& target) = 0;
    // The same, with the application started in `working_folder`. Openers that start nothing
    // themselves (fakes) may ignore the folder, which is what this default does.
    virtual Result<void> open_in(const std::string& target, const std::string& working_folder) {
        (void)working_folder;
        return open(target);
    }
    // True when URLs of `scheme` (without "://") have a default application. Openers without a
    // desktop answer false. Blocking.
    virtual bool url_protocol_registered(std::string_view scheme) {
        (void)scheme;
        return false;
    }
};

// The link parsed as an absolute web URL and serialised in normal form (scheme and host in
// lower case, default port dropped, an empty path written as "/", dot segments resolved, unsafe
// characters percent-encoded). Fails with "This link is not a valid web URL." when the text is
// not an absolute URL, and with "Only HTTP and HTTPS web links without embedded credentials can
// be opened." for another scheme or a user name or password. Any thread.
Result<std::string> normalize_web_link(std::string_view text);

// Checks the link as above and opens its normal form with the opener. Blocking.
Result<void> open_web_link(std::string_view text, DefaultOpener& opener);

}  // namespace quillet
