// Folder enumeration. See fs_dir.h.
#include "base/fs_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/os_error.h"

namespace quillet {

namespace {

// As large as the C library's own stream buffer: most folders are read in one call.
constexpr size_t BATCH_BYTES = 32 * 1024;

}  // namespace

Result<DirectoryStream> DirectoryStream::adopt(UniqueFd folder) {
    if (!folder.valid())
        return fail(os_error_text(EBADF));
    return DirectoryStream(std::move(folder));
}

Result<DirectoryStream> DirectoryStream::duplicate(int folder_fd) {
    UniqueFd copy(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.valid())
        return fail(last_os_error_text());
    // A duplicate shares its position with the original; start from the beginning.
    if (::lseek(copy.get(), 0, SEEK_SET) != 0)
        return fail(last_os_error_text());
    return DirectoryStream(std::move(copy));
}

Result<const char*> DirectoryStream::next() {
    for (;;) {
        if (m_offset >= m_filled) {
            if (m_ended)
                return nullptr;
            if (!m_buffer)
                m_buffer = std::make_unique_for_overwrite<char[]>(BATCH_BYTES);
            ssize_t read = ::getdents64(m_folder.get(), m_buffer.get(), BATCH_BYTES);
            if (read < 0) {
                if (errno == EINTR)
                    continue;
                return fail(last_os_error_text());
            }
            m_filled = static_cast<size_t>(read);
            m_offset = 0;
            if (read == 0) {
                m_ended = true;
                return nullptr;
            }
        }
        const auto* item = reinterpret_cast<const dirent64*>(m_buffer.get() + m_offset);
        m_offset += item->d_reclen;
        std::string_view name = item->d_name;
        if (name != "." && name != "..")
            return item->d_name;
    }
}

}  // namespace quillet
