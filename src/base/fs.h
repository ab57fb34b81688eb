// File-system helpers shared by every subsystem that writes files: descriptors with RAII,
// opens that never follow a final symbolic link, atomic replacement of a file, renames that never
// replace an existing entry, and exclusive creation of new files. Failures carry only the
// system's text ("No such file or directory (os error 2)"), so each caller puts its own fixed
// prefix in front. All functions are thread-safe and may block: call them from blocking steps.
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillet {

// Owns one file descriptor; closes it when destroyed. -1 means none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives up ownership and returns the descriptor.
    int release();

private:
    int m_fd = -1;
};

// Prefix of every temporary entry that these helpers create beside a target. A crash can leave
// such an entry behind; nothing else ever uses the prefix.
inline constexpr std::string_view TEMPORARY_PREFIX = ".tmp.quillet-";

// A fresh name TEMPORARY_PREFIX + 16 random hexadecimal digits (DATA_TEMPORARY_NAME of
// base/fs_write.h).
std::string temporary_sibling_name();

// The parent folder of a path ("/a/b" → "/a", "/a" → "/"); empty when the path has no parent
// ("/" or a bare name).
std::string parent_path(std::string_view path);

// Joins a folder and a name with one "/".
std::string join_path(std::string_view folder, std::string_view name);

// True when the entry's metadata can be read with links followed. A dangling link, or any
// error while reading, counts as absent.
bool entry_exists(const std::string& path);

// True when `path` names a regular file, links followed. Any error counts as no. Blocking.
bool is_regular_file(const std::string& path);

// True when `path` names a folder, links followed. Any error counts as no. Blocking.
bool is_folder(const std::string& path);

// The canonical absolute form of `path` (realpath: every link, "." and ".." resolved; the entry
// must exist). Fails with the system's text. Blocking.
Result<std::string> canonical_path(const std::string& path);

// Opens path with flags | O_CLOEXEC | O_NOFOLLOW (the last component is never a link; a link
// there fails with "Too many levels of symbolic links (os error 40)"). mode applies to O_CREAT.
Result<UniqueFd> open_no_follow(const std::string& path, int flags, mode_t mode = 0);

// Same relative to an open folder.
Result<UniqueFd> open_no_follow_at(int dir_fd, const std::string& name, int flags, mode_t mode = 0);

// Creates the folder and any missing parents with the given mode; an existing folder is fine.
// Fails when a component exists and is not a folder, or with the system's text.
Result<void> create_directories(const std::string& path, mode_t mode = 0700);

// Writes all bytes to an open descriptor, retrying short writes and EINTR.
Result<void> write_all(int fd, std::string_view bytes);

// Copies everything left to read from `source_fd` to `target_fd`, in large blocks, retrying EINTR
// and short writes. Fails with the system's text; what was written stays.
Result<void> copy_file_content(int source_fd, int target_fd);

// Replaces the file at path with the bytes, atomically: a temporary sibling is created
// exclusively, written, fsynced, given the target's permission bits (0600 for a new target), and
// renamed over the target; then the parent folder is fsynced. A reader sees the old or the new
// content, never a mix. Fails when the target exists and is not a regular file (a link at the
// target is refused, not followed): "Not a regular file: <path>".
Result<void> atomic_replace_file(const std::string& path, std::string_view bytes);

// Renames from_name in from_dir to to_name in to_dir only when the target does not exist
// (renameat2 with RENAME_NOREPLACE). Where the file system lacks that flag, a regular file is
// moved with link + unlink instead; never with a plain rename. An existing target fails with
// "File exists (os error 17)".
Result<void> rename_no_replace_at(int from_dir, const std::string& from_name, int to_dir,
                                  const std::string& to_name);

// Test seam: while alive, the renames above behave as on a file system without
// RENAME_NOREPLACE, so the link + unlink fallback and its refusal of folders can be tested.
// Never used in the program.
class ScopedNoReplaceRenameUnsupported {
public:
    ScopedNoReplaceRenameUnsupported();
    ~ScopedNoReplaceRenameUnsupported();
    ScopedNoReplaceRenameUnsupported(const ScopedNoReplaceRenameUnsupported&) = delete;
    ScopedNoReplaceRenameUnsupported& operator=(const ScopedNoReplaceRenameUnsupported&) = delete;
};

// The names in an open folder, without "." and "..", in enumeration order. The descriptor stays
// open and usable. Fails with the system's text.
Result<std::vector<std::string>> list_folder_names(int folder_fd);

// Removes the entry `name` of an open folder and, when it is a folder, everything below it.
// Links are removed as links, never followed. A missing entry is success.
Result<void> remove_tree_at(int dir_fd, const std::string& name);

}  // namespace quillet
