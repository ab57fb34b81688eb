// Bounded reads of editor text and images, exclusive creation of entries, and the revision-checked
// atomic write of editor text. See project_files.h.
#include "workspace/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/hash.h"
#include "base/os_error.h"
#include "base/text.h"
#include "workspace/atomic_write.h"
#include "workspace/project_io.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

constexpr std::string_view SELECT_TEXT_FILE = "Select a text file to edit.";
constexpr std::string_view CHANGED_CONFLICT =
    "CONFLICT: This file changed on disk. Reload it or explicitly overwrite it.";
constexpr std::string_view IMAGE_TOO_LARGE =
    "Choose an image up to 32 MiB, or open it in an external application.";

// Opens a resolved location for a bounded read and checks that it is a regular file no larger
// than `limit`. A link, FIFO, socket or device is refused with `not_regular` before and after the
// open (O_NONBLOCK keeps the open of a FIFO from waiting for a writer).
Result<UniqueFd> open_regular_file(const std::string& location, uint64_t limit,
                                   std::string_view not_regular, std::string_view too_large) {
    struct stat metadata = TRY(lstat_location(location));
    if (!S_ISREG(metadata.st_mode))
        return fail(std::string(not_regular));
    if (static_cast<uint64_t>(metadata.st_size) > limit)
        return fail(std::string(too_large));
    UniqueFd fd(::open(location.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ELOOP)
            return fail(std::string(not_regular));
        return fail(last_os_error_text());
    }
    if (::fstat(fd.get(), &metadata) != 0)
        return fail(last_os_error_text());
    if (!S_ISREG(metadata.st_mode))
        return fail(std::string(not_regular));
    return fd;
}

bool has_image_extension(std::string_view path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return false;
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension == "png" || extension == "jpg" || extension == "jpeg";
}

}  // namespace

std::string with_forward_slashes(std::string_view path) {
    std::string copy(path);
    for (char& c : copy) {
        if (c == '\\')
            c = '/';
    }
    return copy;
}

Result<std::string> read_project_text(std::string_view registered_folder, std::string_view path) {
    std::string location = TRY(resolve_in_project_folder(registered_folder, path));
    UniqueFd fd = TRY(open_regular_file(
        location, EDITOR_LIMIT_BYTES, SELECT_TEXT_FILE,
        "This file exceeds the 2 MiB editor limit. Open it in an external application."));
    std::string bytes = TRY(read_at_most(fd.get(), EDITOR_LIMIT_BYTES + 1));
    if (bytes.size() > EDITOR_LIMIT_BYTES)
        return fail("File grew beyond the editor limit.");
    if (bytes.find('\0') != std::string::npos)
        return fail("Binary files cannot be edited here. Open in an external application.");
    if (!is_valid_utf8(bytes))
        return fail("This file is not UTF-8 text. Open it in an external application.");
    return bytes;
}

Result<void> check_editor_content(std::string_view content) {
    if (content.size() > EDITOR_LIMIT_BYTES)
        return fail("File exceeds the 2 MiB editor limit.");
    if (content.find('\0') != std::string_view::npos)
        return fail("Binary content is not supported.");
    return {};
}

Result<void> write_project_text(std::string_view registered_folder, std::string_view path,
                                std::string_view content,
                                const std::optional<std::string>& expected_revision,
                                Overwrite overwrite, const WriteSeams* seams) {
    const bool forced = overwrite == Overwrite::Force;
    std::string location = TRY(resolve_new_entry_in_project_folder(registered_folder, path));

    bool missing = false;
    Result<struct stat> existing = lstat_location(location, &missing);
    if (!existing && !missing)
        return fail(existing.error());
    if (missing) {
        if (!forced && expected_revision)
            return fail(
                "CONFLICT: This file was removed on disk. Reload or explicitly overwrite it.");
    } else {
        // Whatever the reader refuses (a folder, a link, a large, binary or non-UTF-8 file) is
        // never overwritten, not even when forced.
        std::string current = TRY(read_project_text(registered_folder, path));
        if (!forced && (!expected_revision || *expected_revision != content_revision(current)))
            return fail(std::string(CHANGED_CONFLICT));
    }

    std::string folder = location.substr(0, location.rfind('/'));
    std::string name = location.substr(location.rfind('/') + 1);
    if (folder.empty())
        folder = "/";
    UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_fd.valid())
        return fail(last_os_error_text());
    TemporarySibling temporary = TRY(TemporarySibling::write(folder_fd.get(), content));

    if (seams != nullptr && seams->before_second_check)
        seams->before_second_check();

    bool replace = forced;
    if (!forced && expected_revision) {
        std::string current = TRY(read_project_text(registered_folder, path));
        if (content_revision(current) != *expected_revision)
            return fail(std::string(CHANGED_CONFLICT));
        replace = true;
    }

    if (replace) {
        // An existing target keeps its permission bits; a new one keeps the bits the temporary
        // file was created with (0666 less the umask), as any new file would.
        std::optional<mode_t> bits;
        struct stat target{};
        if (::fstatat(folder_fd.get(), name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0)
            bits = target.st_mode & 07777;
        Result<void> committed = temporary.commit_replace(name, bits);
        if (!committed)
            return fail("Could not replace the file atomically: " + committed.error());
        return {};
    }
    bool target_exists = false;
    Result<void> committed = temporary.commit_create(name, target_exists);
    if (!committed) {
        if (target_exists)
            return fail("CONFLICT: This file was created on disk. Reload it before saving.");
        return fail("Could not create the file atomically: " + committed.error());
    }
    return {};
}

Result<void> make_parent_folders(std::string_view registered_folder, std::string_view path) {
    TRY(check_write_target_in_project_folder(registered_folder, path));
    std::string relative = TRY(normalize_project_relative_path(path, EmptyPath::Refused));
    size_t slash = relative.find('/');
    while (slash != std::string::npos) {
        std::string ancestor = relative.substr(0, slash);
        slash = relative.find('/', slash + 1);
        Result<std::string> existing = resolve_in_project_folder(registered_folder, ancestor);
        if (existing) {
            Result<struct stat> metadata = stat_location(*existing);
            if (!metadata || !S_ISDIR(metadata->st_mode))
                return fail("A parent path is not a directory.");
            continue;
        }
        Result<void> made = [&]() -> Result<void> {
            std::string location =
                TRY(resolve_new_entry_in_project_folder(registered_folder, ancestor));
            if (::mkdir(location.c_str(), 0777) != 0)
                return fail(last_os_error_text());
            return {};
        }();
        if (made)
            continue;
        // Another writer may have made the folder in the meantime.
        Result<std::string> again = resolve_in_project_folder(registered_folder, ancestor);
        if (again) {
            Result<struct stat> metadata = stat_location(*again);
            if (metadata && S_ISDIR(metadata->st_mode))
                continue;
        }
        return fail(made.error());
    }
    return {};
}

Result<void> create_project_entry(std::string_view registered_folder, std::string_view path,
                                  NewEntryKind kind) {
    std::string location = TRY(resolve_new_entry_in_project_folder(registered_folder, path));
    if (kind == NewEntryKind::Folder) {
        if (::mkdir(location.c_str(), 0777) != 0)
            return fail(last_os_error_text());
        return {};
    }
    UniqueFd fd(
        ::open(location.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid())
        return fail(last_os_error_text());
    return {};
}

Result<std::string> read_project_image(std::string_view registered_folder, std::string_view path) {
    std::string location = TRY(resolve_in_project_folder(registered_folder, path));
    if (!has_image_extension(location))
        return fail("Image previews support PNG and JPEG files.");
    UniqueFd fd =
        TRY(open_regular_file(location, IMAGE_LIMIT_BYTES, IMAGE_TOO_LARGE, IMAGE_TOO_LARGE));
    std::string bytes = TRY(read_at_most(fd.get(), IMAGE_LIMIT_BYTES + 1));
    if (bytes.size() > IMAGE_LIMIT_BYTES)
        return fail("Image grew beyond the 32 MiB preview limit.");
    std::string_view media_type;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) == 0)
        media_type = "image/png";
    else if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0)
        media_type = "image/jpeg";
    else
        return fail("This file does not contain a PNG or JPEG image.");
    return "data:" + std::string(media_type) + ";base64," + base64_encode(bytes);
}

}  // namespace quillet
