// The one way into a project folder: the folder is opened once, and every entry below it is
// reached from that descriptor one name at a time, each name opened with O_NOFOLLOW, so no
// symbolic link is ever followed and a folder swapped for a link during a walk leads nowhere.
// The project path resolution, the inspector's walks and the assistant's ignore-file reads all go
// through here. Failures carry the system's text only (the registered-folder checks excepted), so
// each caller keeps its own sentence in front. Everything here blocks; any thread.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/fs_dir.h"
#include "base/result.h"

namespace quillet {

// How a folder is opened: Path (O_PATH) serves *at calls and walking further down and needs no
// read permission; List (O_RDONLY) also lists the folder's names and needs read permission.
enum class FolderAccess { Path, List };

// The metadata of the entry `name` of the open folder `folder_fd`, read without following a link
// (a link reports itself). Fails with the system's text; `missing`, when given, tells whether the
// failure was a missing name.
Result<struct stat> stat_entry_at(int folder_fd, const std::string& name, bool* missing = nullptr);

// Opens the folder `name` of the open folder `folder_fd` with `access`, never following a link.
// Fails with the system's text: a link or a file gives "Not a directory (os error 20)".
Result<UniqueFd> open_folder_at(int folder_fd, const std::string& name, FolderAccess access);

// An open project folder (or any folder whose contents are walked as one) and its location.
// Move-only; the descriptor closes with the handle. Use it on one thread at a time.
class ProjectFolderHandle {
public:
    // Opens the folder at the absolute `location` with `access`, its last name never followed.
    // Fails as open_folder_at does.
    static Result<ProjectFolderHandle> open(std::string location, FolderAccess access);

    // Like open, but nothing when `location` is missing or is not a folder (a file or a link).
    // Other failures carry the system's text.
    static Result<std::optional<ProjectFolderHandle>> open_if_present(std::string location,
                                                                      FolderAccess access);

    // The folder a project is registered at, opened with O_PATH and checked: its location is
    // then the kernel's canonical one. Fails with "Project is unavailable: " + system text (it
    // cannot be examined), "Linked project folders are not followed." (it is a link), the system
    // text alone (it cannot be opened or its canonical form read), or "The registered project
    // folder has been redirected." (a link above it or a changed name: the canonical form, with
    // bytes that are not UTF-8 shown as U+FFFD, is no longer `registered_folder`). The entry
    // there is not required to be a folder; walking below a file fails with "Not a directory".
    static Result<ProjectFolderHandle> open_registered(std::string_view registered_folder);

    ProjectFolderHandle(ProjectFolderHandle&&) noexcept = default;
    ProjectFolderHandle& operator=(ProjectFolderHandle&&) noexcept = default;

    // The folder's descriptor, owned by the handle.
    int fd() const { return m_folder.get(); }
    // The location the folder was opened at (the canonical one for open_registered).
    const std::string& location() const { return m_location; }
    // Gives up the descriptor, for a walk that moves on from the folder itself.
    UniqueFd release() && { return std::move(m_folder); }

    // Opens the folder `relative` ("/"-separated names below this folder; empty names are
    // skipped, so "" is this folder itself) with `access`: a fresh descriptor, every name on the
    // way opened with O_NOFOLLOW and O_DIRECTORY. Fails as open_folder_at does at the first name
    // that is missing, a file or a link.
    Result<UniqueFd> open_folder(std::string_view relative, FolderAccess access) const;

    // Like open_folder, but nothing when a name on the way is missing or is not a folder (a file
    // or a link). Other failures carry the system's text.
    Result<std::optional<UniqueFd>> open_folder_if_present(std::string_view relative,
                                                           FolderAccess access) const;

    // The folder `relative` opened for listing, as open_folder reaches it; its names come one at
    // a time, so a huge folder costs only what the caller reads of it.
    Result<DirectoryStream> list(std::string_view relative) const;

private:
    ProjectFolderHandle(UniqueFd folder, std::string location)
        : m_folder(std::move(folder)), m_location(std::move(location)) {}

    UniqueFd m_folder;
    std::string m_location;
};

}  // namespace quillet
