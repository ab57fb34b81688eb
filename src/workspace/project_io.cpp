// Metadata, descriptor and bounded-read helpers for project files. See project_io.h.
#include "workspace/project_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/os_error.h"
#include "workspace/project_folder.h"

namespace quillet {

Result<struct stat> lstat_location(const std::string& location, bool* missing) {
    // AT_FDCWD makes a relative location start at the working directory; an absolute one ignores
    // it.
    return stat_entry_at(AT_FDCWD, location, missing);
}

Result<struct stat> stat_location(const std::string& location) {
    struct stat metadata{};
    if (::stat(location.c_str(), &metadata) != 0)
        return fail(last_os_error_text());
    return metadata;
}

Result<std::string> descriptor_location(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(4096, '\0');
    for (;;) {
        ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0)
            return fail(last_os_error_text());
        // readlink cuts a long target silently and adds no terminator, so only a length below the
        // buffer size proves that the path is whole. A full 4096 bytes leads to another try with
        // 8192.
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

Result<std::string> read_at_most(int fd, uint64_t limit) {
    // Regular files ignore O_NONBLOCK, but clear it so that the intent is explicit.
    int flags = ::fcntl(fd, F_GETFL);
    // Status flags belong to the open file description, so descriptors duplicated from this one
    // see the change too, and it is not undone afterwards.
    if (flags >= 0 && (flags & O_NONBLOCK) != 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        // The last request shrinks to what is left: a limit of 70000 asks for 65536 bytes and,
        // once those arrive, for 4464.
        size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, limit - bytes.size()));
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_os_error_text());
        }
        // End of file before the limit is a success with fewer bytes.
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

__extension__ Result<unsigned __int128> modified_nanoseconds(const struct stat& metadata) {
    if (metadata.st_mtim.tv_sec < 0)
        return fail("The last-write time lies before 1970-01-01.");
    // Widened before multiplying, so large second counts cannot overflow 64 bits; 5 s and 7 ns
    // give 5000000007.
    return static_cast<unsigned __int128>(metadata.st_mtim.tv_sec) * 1'000'000'000u +
           static_cast<unsigned __int128>(metadata.st_mtim.tv_nsec);
}

}  // namespace quillet
