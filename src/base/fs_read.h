// The one bounded reader of files that come from outside the program (project files, ignore
// files, preferences): it reads only a regular file, never through a link, never blocks on a FIFO
// or device, and never reads past its limit. Refusals are typed, so each caller words them with
// its own sentence. Blocking; thread-safe.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <string>

#include "base/fs.h"

namespace quillet {

// Why a bounded read did not return the file's bytes.
enum class ReadRefusal {
    NotFound,         // the entry does not exist (checked before opening)
    CannotInspect,    // its metadata could not be read; `error` holds errno
    Link,             // the entry is a symbolic link
    NotRegular,       // a folder, FIFO, socket or device; `type` holds its st_mode
    TooLarge,         // its size exceeds the limit before reading
    BecameLink,       // it became a link between the check and the open
    Replaced,         // the opened descriptor is no longer a regular file
    GrewBeyondLimit,  // more than the limit arrived while reading
    CannotRead,       // the open or a read failed; `error` holds errno
};

struct ReadFailure {
    ReadRefusal refusal = ReadRefusal::CannotRead;
    int error = 0;
    mode_t type = 0;

    // The system's text for `error`, "No such file or directory (os error 2)".
    std::string system_text() const;
};

template <typename T>
using ReadResult = std::expected<T, ReadFailure>;

// A file opened for a bounded read: the metadata of its descriptor, and the metadata of the entry
// read before the open (a caller that cares can tell a file replaced in between by its inode).
struct OpenedFile {
    UniqueFd fd;
    struct stat metadata{};
    struct stat before{};
};

// Reads at most `limit` bytes of the regular file at `location` (absolute; only its last name is
// guarded against links, so project files go through read_regular_file_limited_at). Fails with
// "Only regular, unlinked project files can be read." for a folder, link or other non-regular
// entry; "File exceeds the N MiB read limit." (N = limit in whole MiB, rounded down) when it is
// larger than the limit; "Linked files are not followed." when the entry became a link after it
// was checked; "File grew beyond the read limit. No content was truncated." when more than
// `limit` bytes arrive; otherwise the system's text.
Result<std::string> read_regular_file_limited(const std::string& location, size_t limit);

// read_regular_file_limited for the entry `name` of the open folder `dir_fd`, with the same
// sentences. The assistant reads project documents and ignore files through it, relative to the
// folder their path walk ended in.
Result<std::string> read_regular_file_limited_at(int dir_fd, const std::string& name, size_t limit);

// Opens `name` relative to the open folder `dir_fd` (AT_FDCWD with a path works as well): its
// metadata is read without following a link, it must be a regular file of at most `limit` bytes,
// it is opened with O_NOFOLLOW|O_NONBLOCK and checked again through the descriptor.
ReadResult<OpenedFile> open_regular_file_at(int dir_fd, const std::string& name, uint64_t limit);

// Reads from the current position to the end, at most `limit` bytes: GrewBeyondLimit when more
// arrive, CannotRead with errno when a read fails. Retries EINTR and short reads. `size`, the
// size of a regular file that the caller has just read from its descriptor (0 when unknown), is
// allocated at once (at most the limit).
ReadResult<std::string> read_bounded(int fd, uint64_t limit, uint64_t size = 0);

// open_regular_file_at followed by read_bounded.
ReadResult<std::string> read_regular_file_at(int dir_fd, const std::string& name, uint64_t limit);

}  // namespace quillet
