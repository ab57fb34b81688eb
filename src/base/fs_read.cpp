// Bounded reads of regular files. See fs_read.h.
#include "base/fs_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/os_error.h"

namespace quillet {

namespace {

// Reads a whole regular file into memory under a byte limit, checking the entry before the open
// and the descriptor after it. open_regular_file_at does the checks and hands over the descriptor,
// read_bounded drains it, and read_regular_file_at chains the two. Refusals travel as ReadFailure
// until read_regular_file_limited_at words them as sentences. The limit is applied first to the
// size in the metadata and then to the bytes that arrive, because a file can grow in between.
constexpr size_t MEBIBYTE = 1048576;

}  // namespace

std::string ReadFailure::system_text() const {
    return os_error_text(error);
}

ReadResult<OpenedFile> open_regular_file_at(int dir_fd, const std::string& name, uint64_t limit) {
    using Failure = std::unexpected<ReadFailure>;
    OpenedFile file;
    // Describes the entry itself, so a symbolic link shows up as S_ISLNK below instead of as its
    // target.
    if (::fstatat(dir_fd, name.c_str(), &file.metadata, AT_SYMLINK_NOFOLLOW) != 0) {
        int error = errno;
        return Failure(
            {error == ENOENT ? ReadRefusal::NotFound : ReadRefusal::CannotInspect, error});
    }
    if (S_ISLNK(file.metadata.st_mode))
        return Failure({ReadRefusal::Link, 0, file.metadata.st_mode});
    if (!S_ISREG(file.metadata.st_mode))
        return Failure({ReadRefusal::NotRegular, 0, file.metadata.st_mode});
    if (static_cast<uint64_t>(file.metadata.st_size) > limit)
        return Failure({ReadRefusal::TooLarge, 0, file.metadata.st_mode});
    // If the entry was swapped since the check, O_NONBLOCK keeps the open from waiting on a FIFO
    // without a writer, and O_NOFOLLOW makes a link fail with ELOOP, reported as BecameLink.
    file.fd =
        UniqueFd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.fd.valid()) {
        int error = errno;
        return Failure({error == ELOOP ? ReadRefusal::BecameLink : ReadRefusal::CannotRead, error});
    }
    // Saved before fstat overwrites `metadata`, which from here on describes the open descriptor.
    file.before = file.metadata;
    if (::fstat(file.fd.get(), &file.metadata) != 0)
        return Failure({ReadRefusal::CannotRead, errno});
    if (!S_ISREG(file.metadata.st_mode))
        return Failure({ReadRefusal::Replaced, 0, file.metadata.st_mode});
    // Regular files ignore O_NONBLOCK; clear it so that reads block as usual.
    int flags = ::fcntl(file.fd.get(), F_GETFL);
    if (flags >= 0)
        (void)::fcntl(file.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

ReadResult<std::string> read_bounded(int fd, uint64_t limit, uint64_t size) {
    std::string bytes;
    // A known size: room for it at once, instead of a string that doubles its way there and
    // briefly holds two copies.
    if (size > 0)
        bytes.reserve(static_cast<size_t>(std::min(size, limit) + 1));
    char buffer[65536];
    // One byte past the limit tells a file that grew from one that ends exactly there.
    const uint64_t wanted = limit + 1;
    while (bytes.size() < wanted) {
        // With a limit of 100000, `wanted` is 100001: the first read asks for 65536 bytes and, if
        // that comes back full, the second for 34465.
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, wanted - bytes.size()));
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(ReadFailure{ReadRefusal::CannotRead, errno});
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    // True only when the one extra byte arrived; the content is then refused as a whole, not cut
    // to the limit.
    if (bytes.size() > limit)
        return std::unexpected(ReadFailure{ReadRefusal::GrewBeyondLimit});
    return bytes;
}

ReadResult<std::string> read_regular_file_at(int dir_fd, const std::string& name, uint64_t limit) {
    auto file = open_regular_file_at(dir_fd, name, limit);
    if (!file)
        return std::unexpected(file.error());
    // The size comes from fstat on this descriptor, so it is a fresh hint for the allocation;
    // read_bounded still counts for itself.
    return read_bounded(file->fd.get(), limit, static_cast<uint64_t>(file->metadata.st_size));
}

Result<std::string> read_regular_file_limited(const std::string& location, size_t limit) {
    return read_regular_file_limited_at(AT_FDCWD, location, limit);
}

Result<std::string> read_regular_file_limited_at(int dir_fd, const std::string& name,
                                                 size_t limit) {
    ReadResult<std::string> bytes = read_regular_file_at(dir_fd, name, limit);
    if (bytes)
        return std::move(*bytes);
    switch (bytes.error().refusal) {
        case ReadRefusal::Link:
        case ReadRefusal::NotRegular:
        case ReadRefusal::Replaced:
            return fail("Only regular, unlinked project files can be read.");
        case ReadRefusal::TooLarge:
            // Integer division: a limit of 2621440 bytes is reported as 2 MiB.
            return fail("File exceeds the " + std::to_string(limit / MEBIBYTE) +
                        " MiB read limit.");
        case ReadRefusal::BecameLink:
            return fail("Linked files are not followed.");
        case ReadRefusal::GrewBeyondLimit:
            return fail("File grew beyond the read limit. No content was truncated.");
        case ReadRefusal::NotFound:
        case ReadRefusal::CannotInspect:
        case ReadRefusal::CannotRead:
            // These three leave the switch to be reported with the system's text for the stored
            // errno.
            break;
    }
    return fail(bytes.error().system_text());
}

}  // namespace quillet
