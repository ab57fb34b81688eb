// What of a file's text goes into the full-text index: only files that look like text by their
// name, are not private, are small enough, hold no NUL byte and are valid UTF-8, and of those
// only the first 64 KiB. Files whose names suggest credentials or keys are never opened. A file
// that changes while it is read fails the read, so nothing half-read is ever stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet {

// Files larger than this have no text in the index.
inline constexpr uint64_t INDEX_CONTENT_FILE_LIMIT = 524'288;
// At most this many bytes of a text are stored.
inline constexpr size_t INDEX_CONTENT_STORED_LIMIT = 65'536;

// The `content_state` column of `files`.
enum class ContentState : int64_t {
    None = 0,    // no text stored
    Whole = 1,   // the whole text stored
    Prefix = 2,  // the first part stored
};

struct IndexContent {
    ContentState state = ContentState::None;
    std::string text;  // empty for ContentState::None
};

// True when the file's text must never be read: names beginning ".env", holding "credential",
// "secret" or "password", exactly "id_rsa" or "id_ed25519", or with the extension pem, p12, pfx,
// key or kdbx. Takes the lower-case name and its lower-case extension ("" when it has none).
bool is_index_private_name(std::string_view lower_name, std::string_view lower_extension);

// True when the name marks a supported text file: readme, license, makefile, dockerfile, or a
// last piece (the part after the last ".", or the whole name) among the supported extensions.
bool is_index_text_candidate(std::string_view lower_name);

// The lower-case extension of a lower-case name: the part after its last "."; empty when there
// is no "." or the only one is the first character.
std::string_view index_name_extension(std::string_view lower_name);

// Decides and reads the text of one new or changed file. `path` is its absolute location,
// `name` its file name, `walk_size` the size the walk saw. Fails (which fails the project's pass)
// with "Cannot inspect <path>: <os text>", "File changed to a link while indexing.",
// "Cannot read <path>: <os text>", the os text of the second metadata read, or
// "<path> changed during indexing; it will be retried.". Opens with O_NOFOLLOW|O_NONBLOCK and
// reads only regular files, so a FIFO never blocks. Blocking; any thread.
Result<IndexContent> read_index_content(const std::string& path, std::string_view name,
                                        uint64_t walk_size);

}  // namespace quillet
