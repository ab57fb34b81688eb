// The project folder handle. Every open below the folder passes through open_folder_errno, which
// keeps the system's error number so that the "if present" forms can tell a missing folder from
// a failure; every name is opened with O_NOFOLLOW|O_DIRECTORY, so a link is refused, never
// followed.
#include "workspace/project_folder.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "base/os_error.h"
#include "workspace/project_io.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

int open_flags(FolderAccess access) {
    return (access == FolderAccess::Path ? O_PATH : O_RDONLY) | O_DIRECTORY | O_NOFOLLOW |
           O_CLOEXEC;
}

// Opens the folder `name` of `folder_fd` into `opened`; 0, or the system's error number.
int open_folder_errno(int folder_fd, const std::string& name, FolderAccess access,
                      UniqueFd& opened) {
    opened = UniqueFd(::openat(folder_fd, name.c_str(), open_flags(access)));
    return opened.valid() ? 0 : errno;
}

// Opens `relative` below `root_fd` name by name, starting from a fresh descriptor of the root
// itself; 0, or the error number of the first name that failed.
int open_below_errno(int root_fd, std::string_view relative, FolderAccess access,
                     UniqueFd& opened) {
    int error = open_folder_errno(root_fd, ".", access, opened);
    for (size_t start = 0; error == 0 && start < relative.size();) {
        size_t slash = relative.find('/', start);
        size_t end = slash == std::string_view::npos ? relative.size() : slash;
        std::string name(relative.substr(start, end - start));
        start = end + 1;
        if (name.empty())
            continue;
        UniqueFd next;
        error = open_folder_errno(opened.get(), name, access, next);
        opened = std::move(next);
    }
    return error;
}

// The failures that mean there is no folder at a place: a missing name, or a file or a link
// where a folder is needed (O_NOFOLLOW|O_DIRECTORY refuses both with ENOTDIR).
bool means_no_folder(int error) {
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace

Result<struct stat> stat_entry_at(int folder_fd, const std::string& name, bool* missing) {
    struct stat metadata{};
    int error = ::fstatat(folder_fd, name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (missing != nullptr)
        *missing = error == ENOENT;
    if (error != 0)
        return fail(os_error_text(error));
    return metadata;
}

Result<UniqueFd> open_folder_at(int folder_fd, const std::string& name, FolderAccess access) {
    UniqueFd opened;
    if (int error = open_folder_errno(folder_fd, name, access, opened); error != 0)
        return fail(os_error_text(error));
    return opened;
}

Result<ProjectFolderHandle> ProjectFolderHandle::open(std::string location, FolderAccess access) {
    UniqueFd folder = TRY(open_folder_at(AT_FDCWD, location, access));
    return ProjectFolderHandle(std::move(folder), std::move(location));
}

Result<std::optional<ProjectFolderHandle>> ProjectFolderHandle::open_if_present(
    std::string location, FolderAccess access) {
    UniqueFd folder;
    int error = open_folder_errno(AT_FDCWD, location, access, folder);
    if (means_no_folder(error))
        return std::optional<ProjectFolderHandle>();
    if (error != 0)
        return fail(os_error_text(error));
    return std::optional(ProjectFolderHandle(std::move(folder), std::move(location)));
}

Result<ProjectFolderHandle> ProjectFolderHandle::open_registered(
    std::string_view registered_folder) {
    std::string registered(registered_folder);
    Result<struct stat> metadata = stat_entry_at(AT_FDCWD, registered);
    if (!metadata)
        return fail("Project is unavailable: " + metadata.error());
    if (S_ISLNK(metadata->st_mode))
        return fail("Linked project folders are not followed.");
    UniqueFd folder = TRY(open_no_follow(registered, O_PATH));
    // The kernel's path of the opened folder resolves every link above it, so a registered folder
    // reached through a linked parent, or renamed, no longer reads back the same.
    std::string root = TRY(descriptor_location(folder.get()));
    if (display_path(root) != registered_folder)
        return fail("The registered project folder has been redirected.");
    return ProjectFolderHandle(std::move(folder), std::move(root));
}

Result<UniqueFd> ProjectFolderHandle::open_folder(std::string_view relative,
                                                  FolderAccess access) const {
    UniqueFd opened;
    if (int error = open_below_errno(m_folder.get(), relative, access, opened); error != 0)
        return fail(os_error_text(error));
    return opened;
}

Result<std::optional<UniqueFd>> ProjectFolderHandle::open_folder_if_present(
    std::string_view relative, FolderAccess access) const {
    UniqueFd opened;
    int error = open_below_errno(m_folder.get(), relative, access, opened);
    if (means_no_folder(error))
        return std::optional<UniqueFd>();
    if (error != 0)
        return fail(os_error_text(error));
    return std::optional<UniqueFd>(std::move(opened));
}

Result<DirectoryStream> ProjectFolderHandle::list(std::string_view relative) const {
    UniqueFd opened = TRY(open_folder(relative, FolderAccess::List));
    return DirectoryStream::adopt(std::move(opened));
}

}  // namespace quillet
