// The PROJECT.md target check.
#include "inspector/overview_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/os_error.h"
#include "workspace/project_paths.h"

namespace quillet {

// Asks the system what PROJECT.md itself is and turns the reply into absent, present or a failure;
// a missing file is an ordinary result.
Result<OverviewTarget> check_overview_target(const std::string& project_folder) {
    struct stat metadata{};
    std::string location = join_location(project_folder, OVERVIEW_FILE_NAME);
    // If links were followed, a link to a regular file would pass the type test below.
    if (::fstatat(AT_FDCWD, location.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0) {
        // Copied at once, because later calls may overwrite errno.
        int error = errno;
        if (error == ENOENT)
            return OverviewTarget::Absent;
        return fail("Could not check PROJECT.md: " + os_error_text(error));
    }
    if (!S_ISREG(metadata.st_mode))
        return fail("PROJECT.md must be a visible, regular file inside the project.");
    return OverviewTarget::Present;
}

}  // namespace quillet
