// Bounded reads of editor text and images, exclusive creation of entries, and the revision-checked
// atomic write of editor text. See project_files.h.
#include "workspace/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fs_read.h"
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
constexpr std::string_view CREATE_FAILED = "Could not create the file atomically: ";
constexpr std::string_view IMAGE_TOO_LARGE =
    "Choose an image up to 32 MiB, or open it in an external application.";

// The sentences of one bounded reader: what a file that is not a plain regular file, one over the
// limit before reading, and one that grew past it while read are told.
struct ReadSentences {
    std::string_view not_regular;
    std::string_view too_large;
    std::string_view grew;
};

// The bytes of the entry `name` of the open folder `folder`, at most `limit` of them, with each
// refusal worded by `sentences` and every other failure the system text.
Result<std::string> read_bounded_at(int folder, const std::string& name, uint64_t limit,
                                    const ReadSentences& sentences) {
    ReadResult<std::string> bytes = read_regular_file_at(folder, name, limit);
    if (bytes)
        return std::move(*bytes);
    switch (bytes.error().refusal) {
        case ReadRefusal::Link:
        case ReadRefusal::NotRegular:
        case ReadRefusal::BecameLink:
        case ReadRefusal::Replaced:
            return fail(std::string(sentences.not_regular));
        case ReadRefusal::TooLarge:
            return fail(std::string(sentences.too_large));
        case ReadRefusal::GrewBeyondLimit:
            return fail(std::string(sentences.grew));
        case ReadRefusal::NotFound:
        case ReadRefusal::CannotInspect:
        case ReadRefusal::CannotRead:
            break;
    }
    return fail(bytes.error().system_text());
}

// The editor's reading of the entry `name` of `folder`; see read_project_text.
Result<std::string> read_text_at(int folder, const std::string& name) {
    std::string bytes = TRY(read_bounded_at(
        folder, name, EDITOR_LIMIT_BYTES,
        {SELECT_TEXT_FILE,
         "This file exceeds the 2 MiB editor limit. Open it in an external application.",
         "File grew beyond the editor limit."}));
    if (bytes.find('\0') != std::string::npos)
        return fail("Binary files cannot be edited here. Open in an external application.");
    if (!is_valid_utf8(bytes))
        return fail("This file is not UTF-8 text. Open it in an external application.");
    return bytes;
}

// The current text of a write target, read as the editor would read the path again: a missing
// or unreadable entry and a link give the path sentences, anything else the reader's.
Result<std::string> read_target_text(int folder, const ProjectEntry& target) {
    struct stat metadata{};
    if (::fstatat(folder, target.name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0)
        return fail("Cannot access " + display_path(target.location) + ": " + last_os_error_text());
    if (S_ISLNK(metadata.st_mode))
        return fail("Symbolic links and junctions are not followed.");
    return read_text_at(folder, target.name);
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

Result<std::string> read_project_text(std::string_view registered_folder, std::string_view path) {
    ProjectEntry entry = TRY(open_in_project_folder(registered_folder, path));
    return read_text_at(entry.folder.get(), entry.name);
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
    ProjectEntry target = TRY(open_new_entry_in_project_folder(registered_folder, path));
    const std::string& name = target.name;
    // Everything below acts relative to this folder, the one the walk ended in.
    UniqueFd folder_fd(::openat(target.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.valid())
        return fail(last_os_error_text());

    struct stat existing{};
    if (::fstatat(folder_fd.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return fail(last_os_error_text());
        if (!forced && expected_revision)
            return fail(
                "CONFLICT: This file was removed on disk. Reload or explicitly overwrite it.");
    } else {
        // Whatever the reader refuses (a folder, a link, a large, binary or non-UTF-8 file) is
        // never overwritten, not even when forced.
        std::string current = TRY(read_target_text(folder_fd.get(), target));
        if (!forced && (!expected_revision || *expected_revision != content_revision(current)))
            return fail(std::string(CHANGED_CONFLICT));
    }

    // Leftovers of crashed writes in this folder go first; a write in progress keeps its own.
    (void)remove_stale_temporaries(folder_fd.get(), PROJECT_TEMPORARY_NAME, STALE_TEMPORARY_GRACE);
    TemporarySibling temporary = TRY(write_project_temporary(folder_fd.get(), content));

    if (seams != nullptr && seams->before_second_check)
        seams->before_second_check();

    bool replace = forced;
    if (!forced && expected_revision) {
        std::string current = TRY(read_target_text(folder_fd.get(), target));
        if (content_revision(current) != *expected_revision)
            return fail(std::string(CHANGED_CONFLICT));
        replace = true;
    }

    if (replace) {
        // An existing target keeps its permission bits; a new one keeps the bits the temporary
        // file was created with (0666 less the umask), as any new file would.
        std::optional<mode_t> bits;
        struct stat replaced{};
        if (::fstatat(folder_fd.get(), name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0)
            bits = replaced.st_mode & 07777;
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
        return fail(std::string(CREATE_FAILED) + committed.error());
    }
    return {};
}

Result<void> make_parent_folders(std::string_view registered_folder, std::string_view path,
                                 const WriteSeams* seams) {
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
            ProjectEntry entry = TRY(open_new_entry_in_project_folder(registered_folder, ancestor));
            if (seams != nullptr && seams->before_make_folder)
                seams->before_make_folder(ancestor);
            // The folder is part of making the file, so its failure reads as the file's.
            if (::mkdirat(entry.folder.get(), entry.name.c_str(), 0777) != 0)
                return fail(std::string(CREATE_FAILED) + last_os_error_text());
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
    ProjectEntry entry = TRY(open_new_entry_in_project_folder(registered_folder, path));
    if (kind == NewEntryKind::Folder) {
        if (::mkdirat(entry.folder.get(), entry.name.c_str(), 0777) != 0)
            return fail(last_os_error_text());
        return {};
    }
    UniqueFd fd(::openat(entry.folder.get(), entry.name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid())
        return fail(last_os_error_text());
    return {};
}

Result<std::string> read_project_image(std::string_view registered_folder, std::string_view path) {
    ProjectEntry entry = TRY(open_in_project_folder(registered_folder, path));
    if (!has_image_extension(entry.location))
        return fail("Image previews support PNG and JPEG files.");
    std::string bytes = TRY(read_bounded_at(
        entry.folder.get(), entry.name, IMAGE_LIMIT_BYTES,
        {IMAGE_TOO_LARGE, IMAGE_TOO_LARGE, "Image grew beyond the 32 MiB preview limit."}));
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
