// Private working folders of one run each (a document being rendered, an agent's run), kept
// inside a folder of the program's own rather than the shared temporary folder. The creating
// process holds a lock on its folder for as long as the folder exists, and the lock goes with the
// process however it ends; so a later start removes exactly the folders of processes that died
// without cleaning up, and never one that another running instance still uses.
#pragma once

#include <cstddef>
#include <string>

#include "base/fs.h"
#include "base/fs_write.h"
#include "base/result.h"

namespace quillet {

// ".tmp" + six letters or digits, the temporary-folder facility's usual naming.
inline constexpr TemporaryNameFormat WORK_FOLDER_NAME{".tmp", 6, "", LETTERS_AND_DIGITS};

// One working folder, removed with everything inside when dropped (a failure to remove is
// ignored). Movable; one owner at a time.
class WorkFolder {
public:
    // Creates `root` (with missing parents, mode 0700) when needed and inside it a new folder of
    // a fresh WORK_FOLDER_NAME, mode 0700, locked for this process. Fails with the system's text.
    // Blocking.
    static Result<WorkFolder> create(const std::string& root);

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&&) = delete;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder();

    // The folder's full path; empty once removed or moved from.
    const std::string& path() const { return m_path; }

private:
    WorkFolder(std::string root, std::string name, UniqueFd lock);

    std::string m_root;
    std::string m_name;
    std::string m_path;
    UniqueFd m_lock;  // the folder itself, locked exclusively
};

// Removes every folder of `root` named like WORK_FOLDER_NAME whose lock is free, that is whose
// creator has ended, with everything inside; returns how many went. A missing root, and entries
// that cannot be opened or removed, are left alone. Blocking; meant for the program's start.
size_t remove_abandoned_work_folders(const std::string& root);

// The sweep both kinds of private folder share: removes each entry of the open folder `root_fd`
// named like `format` that is a folder (never a link), owned by this user and locked by no
// process, with everything inside, while it is still the entry that was locked. Returns how many
// went; entries that cannot be opened or removed are left alone. Blocking.
size_t remove_unlocked_folders(int root_fd, const TemporaryNameFormat& format);

}  // namespace quillet
