// The production wiring of the desktop program; see desktop_program.h.
#include "platform/desktop_program.h"

#include <cstdlib>
#include <string>

#include "app/assets.h"
#include "platform/desktop_backend.h"

namespace quillet::platform {
namespace {

// Picks the data folder from the environment and passes that lookup to run_desktop as the setup
// hook, so the variables are read when the hook runs. QUILLET_DATA_DIR wins and is strict: set but
// empty or relative, it fails instead of falling through. An unusable XDG_DATA_HOME is skipped in
// favour of HOME, so HOME=/home/u alone gives /home/u/.local/share/quillet. The folder is only
// named here, not created.
Result<std::string> database_folder() {
    if (const char* data = std::getenv("QUILLET_DATA_DIR"); data != nullptr) {
        if (data[0] != '/')
            return fail("QUILLET_DATA_DIR must be an absolute directory path.");
        return std::string(data);
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/quillet";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/share/quillet";
    return fail("Cannot find the per-user data folder: HOME is not set to an absolute path.");
}

}  // namespace

int run_desktop_program(int argc, char** argv) {
    DesktopOptions options;
    options.assets = &app::embedded_asset_table();
    options.backend.setup = [](std::shared_ptr<EventSink>) { return database_folder(); };
    options.backend.dispatch = [](CommandCall) { return false; };
    return run_desktop(argc, argv, std::move(options));
}

}  // namespace quillet::platform
