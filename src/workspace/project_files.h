// Reading, writing and creating project files for the editor and the image preview. Reads are
// bounded (a file is never read beyond its limit plus one byte) and refuse anything that is not a
// regular file, so a FIFO or device never hangs a worker. Writes compare revisions twice (before
// the temporary file is written and just before the move) and commit by renaming a temporary
// sibling, so a reader sees the old or the new content and a change by another program is never
// overwritten unless the user forces it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet {

// The editor limit: a text of exactly this many bytes is accepted, one more is refused.
inline constexpr uint64_t EDITOR_LIMIT_BYTES = 2'097'152;
// The image preview limit, with the same rule.
inline constexpr uint64_t IMAGE_LIMIT_BYTES = 33'554'432;

// Whether a write may overwrite a file whose revision is not the expected one.
enum class Overwrite { IfRevisionMatches, Force };

// Test seams, never set in the program: `before_second_check` is called after the temporary file
// is written and before the second revision check, so a test can change the target in between;
// `before_make_folder` is called with the project-relative path of each missing parent folder just
// before make_parent_folders makes it, so a test can put something in its place.
struct WriteSeams {
    std::function<void()> before_second_check;
    std::function<void(std::string_view folder)> before_make_folder;
};

// The text of the existing file `path` of the project registered at `registered_folder`. Fails
// with the path sentences, "Select a text file to edit." (a folder, link, FIFO, socket or device),
// "This file exceeds the 2 MiB editor limit. Open it in an external application.", "File grew
// beyond the editor limit.", "Binary files cannot be edited here. Open in an external
// application." (a zero byte), "This file is not UTF-8 text. Open it in an external application."
// or the system text. A byte-order mark is kept in the text. Blocking; takes no lock.
Result<std::string> read_project_text(std::string_view registered_folder, std::string_view path);

// The checks of editor content that run before any file is touched: "File exceeds the 2 MiB
// editor limit." and "Binary content is not supported." (a zero byte).
Result<void> check_editor_content(std::string_view content);

// Writes `content` to `path` (whose parent folder must exist). Call with the file-write lock held
// and after check_editor_content. With Overwrite::IfRevisionMatches, an existing file is replaced
// only when its revision equals `expected_revision` both before and after the temporary file is
// written, and a missing file is created only when no revision was expected. Any name of the
// temporary form is refused with RESERVED_TEMPORARY_NAME (workspace/atomic_write.h). Fails with
// "CONFLICT: This file was removed on disk. Reload or explicitly overwrite it.", "CONFLICT: This
// file changed on disk. Reload it or explicitly overwrite it.", "CONFLICT: This file was created on
// disk. Reload it before saving.", "Could not create the file atomically: " or "Could not replace
// the file atomically: " + system text, the reader's sentences for an existing target (also when
// forced), the path sentences or the system text. After any failure the target is unchanged and
// no temporary file remains. Stale temporary files of crashed writes in the target's folder are
// removed first (see remove_stale_temporaries). Blocking.
Result<void> write_project_text(std::string_view registered_folder, std::string_view path,
                                std::string_view content,
                                const std::optional<std::string>& expected_revision,
                                Overwrite overwrite, const WriteSeams* seams = nullptr);

// Makes the missing parent folders of a write target one level at a time, from the project
// folder down. Fails with the path sentences, "A parent path is not a directory.", "Could not
// create the file atomically: " + the system text when a folder cannot be made (something took
// its place in the meantime, for example: "File exists (os error 17)"), or the system text;
// folders made before a failure stay. Blocking; takes no lock.
Result<void> make_parent_folders(std::string_view registered_folder, std::string_view path,
                                 const WriteSeams* seams = nullptr);

// Whether create_project_entry makes a file or a folder.
enum class NewEntryKind { File, Folder };

// Creates an empty file or one folder at `path`; the parent must exist, no name may have the
// temporary form (RESERVED_TEMPORARY_NAME) and nothing of that name may exist (the system text
// otherwise, "File exists (os error 17)"). Blocking; takes no lock.
Result<void> create_project_entry(std::string_view registered_folder, std::string_view path,
                                  NewEntryKind kind);

// The PNG or JPEG file `path` as a "data:image/png;base64,..." or "data:image/jpeg;base64,..."
// URL, typed by its content. Fails with "Image previews support PNG and JPEG files." (extension),
// "Choose an image up to 32 MiB, or open it in an external application." (not a regular file, or
// too large), "Image grew beyond the 32 MiB preview limit.", "This file does not contain a PNG or
// JPEG image.", the path sentences or the system text. Blocking; takes no lock.
Result<std::string> read_project_image(std::string_view registered_folder, std::string_view path);

}  // namespace quillet
