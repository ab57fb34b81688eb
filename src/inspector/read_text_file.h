// The bounded text read behind every file the inspector opens: ignore files, .inspectorignore and
// project documents. It reads only a regular file reached without a link, never blocks on a FIFO
// or device, reads at most one byte past its limit, and hands back UTF-8 text with a flag saying
// whether the file went on past the limit. Blocking; thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace quillet {

struct LimitedText {
    std::string text;        // UTF-8, one leading U+FEFF removed
    bool truncated = false;  // the file held more than the limit; `text` is its beginning
};

// What kind of fault ended a bounded text read.
enum class TextReadError {
    NotFound,      // the entry does not exist
    InvalidInput,  // "Expected a regular file": a folder, link, FIFO, socket or device
    InvalidData,   // "Expected text" for a NUL byte, or the decoder's text for bad UTF-8
    System,        // the system's text for a failed metadata read, open or read
};

struct TextReadFailure {
    TextReadError kind = TextReadError::System;
    std::string text;
};

// Reads `location` (absolute, or relative to the working folder) as text. The entry's own
// metadata is read without following a link; anything but a regular file, or an entry that turns
// into something else before the open (which uses O_NOFOLLOW|O_NONBLOCK), gives InvalidInput
// "Expected a regular file". At most `limit` + 1 bytes are read and `limit` kept; when more than
// `limit` arrived the result is truncated. A NUL in the kept bytes gives InvalidData "Expected
// text". Bytes that are not UTF-8 give InvalidData "Invalid UTF-8 at byte N.", except that a
// truncated read drops a character cut short at its very end.
std::expected<LimitedText, TextReadFailure> read_text_file_limited(const std::string& location,
                                                                   size_t limit);

// The same for the entry `name` of the open folder `folder_fd` (an O_PATH descriptor will do), so
// a walk that holds its folders open reads exactly where it has looked.
std::expected<LimitedText, TextReadFailure> read_text_file_limited_at(int folder_fd,
                                                                      const std::string& name,
                                                                      size_t limit);

}  // namespace quillet
