// Folder enumeration. See fs_dir.h.
#include "base/fs_dir.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>

#include "base/os_error.h"

namespace quillet {

void DirectoryStream::Closer::operator()(DIR* dir) const {
    ::closedir(dir);
}

Result<DirectoryStream> DirectoryStream::adopt(UniqueFd folder) {
    DIR* dir = ::fdopendir(folder.get());
    if (dir == nullptr)
        return fail(last_os_error_text());
    // The stream owns the descriptor now and closes it with itself.
    (void)folder.release();
    return DirectoryStream(dir);
}

Result<DirectoryStream> DirectoryStream::duplicate(int folder_fd) {
    UniqueFd copy(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.valid())
        return fail(last_os_error_text());
    DirectoryStream stream = TRY(adopt(std::move(copy)));
    // A duplicate shares its position with the original; start from the beginning.
    ::rewinddir(stream.m_dir.get());
    return stream;
}

int DirectoryStream::fd() const {
    return ::dirfd(m_dir.get());
}

Result<const char*> DirectoryStream::next() {
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(m_dir.get());
        if (item == nullptr) {
            if (errno != 0)
                return fail(last_os_error_text());
            return nullptr;
        }
        std::string_view name = item->d_name;
        if (name != "." && name != "..")
            return item->d_name;
    }
}

}  // namespace quillet
