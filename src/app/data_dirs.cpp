// Data folder resolution and the one-time copy of the legacy folders. The copy walks open
// folder descriptors and never follows a link: a link inside the legacy folder is skipped, and a
// link planted in the new folder makes the copy fail rather than write through it.
#include "app/data_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/fs.h"
#include "base/fs_dir.h"
#include "base/fs_write.h"
#include "base/os_error.h"

namespace quillet::app {

namespace {

constexpr const char* DATA_DIR_NOT_ABSOLUTE =
    "QUILLET_DATA_DIR must be an absolute directory path.";

std::optional<std::string> read_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

bool is_absolute(const std::optional<std::string>& path) {
    return path && !path->empty() && path->front() == '/';
}

Result<void> os_failure() {
    return fail(last_os_error_text());
}

// Copies one regular file: the bytes go to a temporary sibling that is renamed to its final name
// without replacing anything, so the target name never holds a partial file. A target that
// appeared meanwhile wins.
Result<void> copy_file_at(int source_dir, const std::string& name, int target_dir) {
    UniqueFd source = TRY(open_no_follow_at(source_dir, name, O_RDONLY | O_NONBLOCK));
    struct stat info{};
    if (fstat(source.get(), &info) != 0)
        return os_failure();
    if (!S_ISREG(info.st_mode))
        return {};
    TemporarySibling target =
        TRY(TemporarySibling::create(target_dir, DATA_TEMPORARY_NAME, info.st_mode & 0777));
    TRY(copy_file_content(source.get(), target.fd()));
    TRY(target.write_and_sync({}));
    bool target_exists = false;
    Result<void> moved = target.commit_create(name, target_exists);
    if (!moved && target_exists)
        return {};
    return moved;
}

Result<void> copy_tree_at(int source_dir, int target_dir, const std::string* skip_name);

Result<void> copy_folder_at(int source_dir, const std::string& name, int target_dir,
                            const std::string& target_name) {
    if (mkdirat(target_dir, target_name.c_str(), 0700) != 0 && errno != EEXIST)
        return os_failure();
    UniqueFd source_child = TRY(open_no_follow_at(source_dir, name, O_RDONLY | O_DIRECTORY));
    UniqueFd target_child = TRY(open_no_follow_at(target_dir, target_name, O_RDONLY | O_DIRECTORY));
    return copy_tree_at(source_child.get(), target_child.get(), nullptr);
}

// Copies every entry of source_dir except skip_name into target_dir.
Result<void> copy_tree_at(int source_dir, int target_dir, const std::string* skip_name) {
    DirectoryStream listing = TRY(DirectoryStream::duplicate(source_dir));
    while (const char* entry_name = TRY(listing.next())) {
        std::string name = entry_name;
        if (skip_name != nullptr && name == *skip_name)
            continue;
        struct stat info{};
        if (fstatat(source_dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return os_failure();
        if (S_ISLNK(info.st_mode))
            continue;
        if (S_ISDIR(info.st_mode)) {
            TRY(copy_folder_at(source_dir, name, target_dir, name));
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue;  // a FIFO, socket or device holds no data to migrate
        struct stat existing{};
        if (fstatat(target_dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        TRY(copy_file_at(source_dir, name, target_dir));
    }
    if (fsync(target_dir) != 0)
        return os_failure();
    return {};
}

// Copies the marker entry last. A marker folder is assembled under a temporary name and renamed
// into place, so the marker appears only with its whole content.
Result<void> copy_marker_at(int source_dir, const std::string& marker, int target_dir) {
    struct stat info{};
    if (fstatat(source_dir, marker.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return os_failure();
    if (S_ISREG(info.st_mode))
        return copy_file_at(source_dir, marker, target_dir);
    if (!S_ISDIR(info.st_mode))
        return {};
    std::string staging = temporary_sibling_name();
    Result<void> copied = copy_folder_at(source_dir, marker, target_dir, staging);
    if (copied)
        copied = rename_no_replace_at(target_dir, staging, target_dir, marker);
    if (!copied) {
        (void)remove_tree_at(target_dir, staging);
        return copied;
    }
    if (fsync(target_dir) != 0)
        return os_failure();
    return {};
}

// Copies the tree under source into target (created with its parents when missing), the entry
// deferred_marker last. Entries that already exist in the target are left unchanged; links and
// special files are neither followed nor copied; each file appears under its final name only
// when complete. Returns the first file-system error as the system's text; what was copied before
// it stays.
Result<void> copy_dir(const std::string& source, const std::string& target,
                      const std::string& deferred_marker) {
    TRY(create_directories(target));
    UniqueFd source_dir = TRY(open_no_follow(source, O_RDONLY | O_DIRECTORY));
    UniqueFd target_dir = TRY(open_no_follow(target, O_RDONLY | O_DIRECTORY));
    TRY(copy_tree_at(source_dir.get(), target_dir.get(), &deferred_marker));
    struct stat existing{};
    if (fstatat(target_dir.get(), deferred_marker.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
        TRY(copy_marker_at(source_dir.get(), deferred_marker, target_dir.get()));
    return {};
}

}  // namespace

DataDirEnvironment DataDirEnvironment::from_process() {
    return DataDirEnvironment{
        .quillet_data_dir = read_variable("QUILLET_DATA_DIR"),
        .xdg_data_home = read_variable("XDG_DATA_HOME"),
        .xdg_state_home = read_variable("XDG_STATE_HOME"),
        .home = read_variable("HOME"),
    };
}

Result<std::string> user_data_folder(const DataDirEnvironment& environment) {
    if (is_absolute(environment.xdg_data_home))
        return join_path(*environment.xdg_data_home, APP_IDENTIFIER);
    if (!is_absolute(environment.home))
        return fail("Cannot find the per-user data folder: HOME is not set to an absolute path.");
    return join_path(join_path(*environment.home, ".local/share"), APP_IDENTIFIER);
}

Result<std::string> user_state_folder(const DataDirEnvironment& environment) {
    if (is_absolute(environment.xdg_state_home))
        return join_path(*environment.xdg_state_home, APP_IDENTIFIER);
    if (!is_absolute(environment.home))
        return fail("Cannot find the per-user state folder: HOME is not set to an absolute path.");
    return join_path(join_path(*environment.home, ".local/state"), APP_IDENTIFIER);
}

Result<DataDirs> resolve_data_dirs(const DataDirEnvironment& environment) {
    if (environment.quillet_data_dir) {
        if (!is_absolute(environment.quillet_data_dir))
            return fail(DATA_DIR_NOT_ABSOLUTE);
        return DataDirs{*environment.quillet_data_dir,
                        join_path(*environment.quillet_data_dir, "ai")};
    }
    std::string data_folder = TRY(user_data_folder(environment));
    std::string database_dir = migrate_legacy_data_dir(data_folder, "workspace.sqlite3");
    std::string state_folder = TRY(user_state_folder(environment));
    std::string ai_parent = migrate_legacy_data_dir(state_folder, "ai");
    return DataDirs{std::move(database_dir), join_path(ai_parent, "ai")};
}

std::string migrate_legacy_data_dir(const std::string& new_dir, const std::string& marker) {
    if (entry_exists(join_path(new_dir, marker)))
        return new_dir;
    std::string parent = parent_path(new_dir);
    if (parent.empty())
        return new_dir;
    std::string legacy_dir = join_path(parent, LEGACY_APP_IDENTIFIER);
    if (!entry_exists(join_path(legacy_dir, marker)))
        return new_dir;
    if (!copy_dir(legacy_dir, new_dir, marker))
        return legacy_dir;
    return entry_exists(join_path(new_dir, marker)) ? new_dir : legacy_dir;
}

}  // namespace quillet::app
