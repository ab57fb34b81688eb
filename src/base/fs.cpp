// File-system helpers: exclusive creation, atomic replacement and no-replace renames built on
// openat/renameat2, so that no write ever goes through a link planted at the target.
#include "base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/clock.h"
#include "base/fs_dir.h"
#include "base/fs_write.h"
#include "base/os_error.h"

namespace quillet {

namespace {

// Takes its text from the last system error, so it must run straight after the failed call, before
// another call can overwrite errno.
Result<void> os_failure() {
    return fail(last_os_error_text());
}

// One flag for the whole process, read by rename_no_replace_at on any thread. It is not a count:
// when two guards overlap, the first one destroyed clears it for both.
std::atomic<bool> g_no_replace_unsupported{false};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (m_fd >= 0)
        close(m_fd);
}

int UniqueFd::release() {
    int fd = m_fd;
    // Leaves the object at -1, so its destructor does not close a descriptor that now has another
    // owner.
    m_fd = -1;
    return fd;
}

std::string temporary_sibling_name() {
    return DATA_TEMPORARY_NAME.generate();
}

std::string parent_path(std::string_view path) {
    // Trailing slashes are not a component: "/a/b/" becomes "/a/b" and gives "/a". The size check
    // keeps "/" itself from shrinking to nothing.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path == "/")
        return {};
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    // An empty folder also gets the slash, so "" and "b" give "/b", a path from the root and not a
    // relative one.
    if (joined.empty() || joined.back() != '/')
        joined.push_back('/');
    joined.append(name);
    return joined;
}

bool entry_exists(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_folder(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<std::string> canonical_path(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved)
        return fail(last_os_error_text());
    return std::string(resolved.get());
}

Result<UniqueFd> open_no_follow(const std::string& path, int flags, mode_t mode) {
    return open_no_follow_at(AT_FDCWD, path, flags, mode);
}

Result<UniqueFd> open_no_follow_at(int dir_fd, const std::string& name, int flags, mode_t mode) {
    // O_CLOEXEC is set in the open itself, so a process started by another thread at that moment
    // cannot inherit the descriptor.
    UniqueFd fd(openat(dir_fd, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd.valid())
        return fail(last_os_error_text());
    return fd;
}

Result<void> create_directories(const std::string& path, mode_t mode) {
    struct stat info{};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return {};
        return fail(os_error_text(ENOTDIR));
    }
    std::string parent = parent_path(path);
    // The recursion ends at a folder that exists or where parent_path returns empty, at "/" or a
    // bare name.
    if (!parent.empty() && parent != path)
        TRY(create_directories(parent, mode));
    // EEXIST is accepted because another thread or process may create the folder between the stat
    // above and this call.
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return os_failure();
    return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return os_failure();
        }
        // After a short write only the rest is tried again: if 4 of 10 bytes were taken, the next
        // round offers 6.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Result<void> copy_file_content(int source_fd, int target_fd) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = read(source_fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return os_failure();
        }
        if (got == 0)
            return {};
        TRY(write_all(target_fd, std::string_view(buffer, static_cast<size_t>(got))));
    }
}

Result<void> atomic_replace_file(const std::string& path, std::string_view bytes) {
    std::string folder = parent_path(path);
    if (folder.empty())
        folder = ".";
    // For a bare name rfind returns npos, and npos + 1 wraps to 0, so the whole path is the name.
    std::string name = path.substr(path.rfind('/') + 1);
    // The steps below work relative to this descriptor, so the temporary and the target stay in
    // the same folder even if its path is renamed meanwhile.
    UniqueFd dir = TRY(open_no_follow(folder, O_RDONLY | O_DIRECTORY));

    mode_t mode = 0600;
    struct stat info{};
    if (fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(info.st_mode))
            return fail("Not a regular file: " + path);
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return os_failure();
    }

    // Created with 0600 whatever the target's mode, so the new content is not open to other users
    // before the commit applies the final mode.
    TemporarySibling temporary =
        TRY(TemporarySibling::create(dir.get(), DATA_TEMPORARY_NAME, 0600));
    // The bytes must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an empty or partial file.
    TRY(temporary.write_and_sync(bytes));
    TRY(temporary.commit_replace(name, mode));
    // Makes the rename itself durable. A failure here is reported although the target already has
    // the new content.
    if (fsync(dir.get()) != 0)
        return os_failure();
    return {};
}

Result<void> rename_no_replace_at(int from_dir, const std::string& from_name, int to_dir,
                                  const std::string& to_name) {
    if (g_no_replace_unsupported.load()) {
        errno = EINVAL;
    } else {
        if (renameat2(from_dir, from_name.c_str(), to_dir, to_name.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        // Only these two codes lead to the fallback; any other, such as EEXIST for a taken target,
        // is the final answer.
        if (errno != EINVAL && errno != ENOSYS)
            return os_failure();
    }
    // The file system cannot rename without replacing: a hard link refuses an existing target,
    // which gives the same guarantee for regular files.
    struct stat info{};
    if (fstatat(from_dir, from_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return os_failure();
    // Folders cannot be hard-linked, so they are refused here, as are links and other special
    // entries.
    if (!S_ISREG(info.st_mode))
        return fail(os_error_text(EINVAL));
    if (linkat(from_dir, from_name.c_str(), to_dir, to_name.c_str(), 0) != 0)
        return os_failure();
    // Between the link and this call the file has both names. If the unlink fails, both stay and
    // the caller gets an error.
    if (unlinkat(from_dir, from_name.c_str(), 0) != 0)
        return os_failure();
    return {};
}

ScopedNoReplaceRenameUnsupported::ScopedNoReplaceRenameUnsupported() {
    g_no_replace_unsupported.store(true);
}

ScopedNoReplaceRenameUnsupported::~ScopedNoReplaceRenameUnsupported() {
    g_no_replace_unsupported.store(false);
}

Result<std::vector<std::string>> list_folder_names(int folder_fd) {
    DirectoryStream stream = TRY(DirectoryStream::duplicate(folder_fd));
    std::vector<std::string> names;
    while (const char* name = TRY(stream.next()))
        names.emplace_back(name);
    return names;
}

Result<void> remove_tree_at(int dir_fd, const std::string& name) {
    struct stat info{};
    // A link is examined as itself, so a link to a folder goes to the unlink branch and its target
    // is untouched.
    if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Result<void>{} : os_failure();
    if (!S_ISDIR(info.st_mode)) {
        if (unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT)
            return os_failure();
        return {};
    }
    // If the folder was swapped for a link since the check above, this open fails instead of
    // descending into the link's target.
    UniqueFd child = TRY(open_no_follow_at(dir_fd, name, O_RDONLY | O_DIRECTORY));
    // The names are all collected before the first removal, so deleting does not disturb the
    // enumeration. One descriptor stays open per level of depth.
    for (const auto& entry_name : TRY(list_folder_names(child.get())))
        TRY(remove_tree_at(child.get(), entry_name));
    // Works only on an empty folder: an entry added after the listing makes the removal fail.
    if (unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return os_failure();
    return {};
}

}  // namespace quillet
