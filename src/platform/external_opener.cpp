// The default-application opener; see external_opener.h.
#include "platform/external_opener.h"

#include <glib.h>

#include "platform/gobject_ptr.h"

namespace quillet::platform {

Result<void> open_with_default_application(const std::string& target) {
    if (target.empty() || target.front() == '-')
        return fail("Could not open " + target + ": it is neither a path nor a link.");
    char program[] = "xdg-open";
    std::string argument = target;
    char* argv[] = {program, argument.data(), nullptr};
    GError* raw_error = nullptr;
    gboolean started =
        g_spawn_async(nullptr, argv, nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (!started)
        return fail("Could not open " + target + ": " + (error ? error->message : "unknown error"));
    return {};
}

}  // namespace quillet::platform
