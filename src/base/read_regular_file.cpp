// The file is checked with lstat, opened with O_NOFOLLOW|O_NONBLOCK and checked again through
// its descriptor, so a link placed between the two steps is caught and a FIFO never hangs.
#include "base/read_regular_file.h"

#include "base/os_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace quillet {

namespace {

// Turns one path into the file's complete bytes or a refusal sentence. The size is judged twice:
// what lstat reports turns a large file away before it is opened, and the count of bytes that
// really arrive settles it, since the file can grow in between. A small owner closes the
// descriptor on every return after the open.
constexpr std::string_view NOT_REGULAR = "Only regular, unlinked project files can be read.";
constexpr size_t MEBIBYTE = 1048576;

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

}  // namespace

Result<std::string> read_regular_file_limited(const std::string& location, size_t limit) {
    struct stat entry{};
    if (lstat(location.c_str(), &entry) != 0)
        return fail(last_os_error_text());
    if (!S_ISREG(entry.st_mode))
        return fail(std::string(NOT_REGULAR));
    // A file of exactly `limit` bytes passes. The sentence divides in whole numbers, so a limit of
    // 1572864 bytes reads as 1 MiB.
    if (static_cast<uint64_t>(entry.st_size) > limit) {
        return fail("File exceeds the " + std::to_string(limit / MEBIBYTE) + " MiB read limit.");
    }
    FileDescriptor file(open(location.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        // Nothing has run since open that could change errno, so it still tells why the open
        // failed.
        if (errno == ELOOP)
            return fail("Linked files are not followed.");
        return fail(last_os_error_text());
    }
    struct stat opened{};
    if (fstat(file.get(), &opened) != 0)
        return fail(last_os_error_text());
    if (S_ISLNK(opened.st_mode))
        return fail("Linked files are not followed.");
    if (!S_ISREG(opened.st_mode))
        return fail(std::string(NOT_REGULAR));

    std::string bytes;
    // The extra byte tells a full file from an overgrown one: with limit 4, four bytes leave
    // `filled` at 4 and pass, a fifth makes it 5 and fails below.
    bytes.resize(limit + 1);
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t count = read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_os_error_text());
        }
        if (count == 0)
            break;
        filled += static_cast<size_t>(count);
    }
    if (filled > limit)
        return fail("File grew beyond the read limit. No content was truncated.");
    bytes.resize(filled);
    return bytes;
}

}  // namespace quillet
