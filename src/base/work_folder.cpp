// Working folders and the removal of abandoned ones. Creation takes a shared lock on the root and
// removal an exclusive one, so a folder is never seen between its creation and its own lock.
#include "base/work_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/os_error.h"

namespace quillet {

namespace {

constexpr int MAX_NAME_ATTEMPTS = 100;

Result<void> lock_root(int root_fd, int operation) {
    while (::flock(root_fd, operation) != 0) {
        if (errno != EINTR)
            return fail(last_os_error_text());
    }
    return {};
}

}  // namespace

Result<WorkFolder> WorkFolder::create(const std::string& root) {
    TRY(create_directories(root, 0700));
    UniqueFd root_fd = TRY(open_no_follow(root, O_RDONLY | O_DIRECTORY));
    TRY(lock_root(root_fd.get(), LOCK_SH));
    for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
        std::string name = WORK_FOLDER_NAME.generate();
        if (::mkdirat(root_fd.get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return fail(last_os_error_text());
        }
        auto lock = open_no_follow_at(root_fd.get(), name, O_RDONLY | O_DIRECTORY);
        // Nobody else can lock it yet: a sweep waits for the root's lock, held here.
        if (!lock || ::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
            std::string error = lock ? last_os_error_text() : lock.error();
            (void)remove_tree_at(root_fd.get(), name);
            return fail(std::move(error));
        }
        return WorkFolder(root, std::move(name), std::move(*lock));
    }
    return fail(os_error_text(EEXIST));
}

WorkFolder::WorkFolder(std::string root, std::string name, UniqueFd lock)
    : m_root(std::move(root)),
      m_name(std::move(name)),
      m_path(join_path(m_root, m_name)),
      m_lock(std::move(lock)) {}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : m_root(std::exchange(other.m_root, {})),
      m_name(std::exchange(other.m_name, {})),
      m_path(std::exchange(other.m_path, {})),
      m_lock(std::move(other.m_lock)) {}

WorkFolder::~WorkFolder() {
    if (m_name.empty())
        return;
    // Removed while still locked, so a sweep never finds it unlocked under this name.
    auto root_fd = open_no_follow(m_root, O_RDONLY | O_DIRECTORY);
    if (root_fd)
        (void)remove_tree_at(root_fd->get(), m_name);
}

size_t remove_abandoned_work_folders(const std::string& root) {
    auto root_fd = open_no_follow(root, O_RDONLY | O_DIRECTORY);
    if (!root_fd || !lock_root(root_fd->get(), LOCK_EX))
        return 0;
    return remove_unlocked_folders(root_fd->get(), WORK_FOLDER_NAME);
}

size_t remove_unlocked_folders(int root_fd, const TemporaryNameFormat& format) {
    auto names = list_folder_names(root_fd);
    if (!names)
        return 0;
    size_t removed = 0;
    for (const std::string& name : *names) {
        if (!format.matches(name))
            continue;
        // Opening without following and as a folder leaves links and files alone.
        auto folder = open_no_follow_at(root_fd, name, O_RDONLY | O_DIRECTORY);
        if (!folder)
            continue;
        struct stat opened{};
        if (::fstat(folder->get(), &opened) != 0 || opened.st_uid != ::geteuid() ||
            ::flock(folder->get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the entry of that name, now locked by us: no process is using it.
        struct stat entry{};
        if (::fstatat(root_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            entry.st_ino != opened.st_ino || entry.st_dev != opened.st_dev)
            continue;
        if (remove_tree_at(root_fd, name))
            ++removed;
    }
    return removed;
}

}  // namespace quillet
