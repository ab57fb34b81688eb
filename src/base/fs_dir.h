// Folder enumeration with RAII: a DIR stream that closes itself, reading names without "." and
// "..". Used wherever a folder is listed through a descriptor (never through a path). Blocking.
#pragma once

#include <dirent.h>

#include <memory>

#include "base/fs.h"
#include "base/result.h"

namespace quillet {

// Owns one folder enumeration (a DIR stream) and closes it when destroyed.
class DirectoryStream {
public:
    // Enumerates the open folder `folder` (opened O_RDONLY|O_DIRECTORY) and takes it over.
    static Result<DirectoryStream> adopt(UniqueFd folder);
    // Enumerates the open folder `folder_fd` from its start through a duplicate; the caller keeps
    // `folder_fd` open and usable.
    static Result<DirectoryStream> duplicate(int folder_fd);

    DirectoryStream(DirectoryStream&&) noexcept = default;
    DirectoryStream& operator=(DirectoryStream&&) noexcept = default;

    // The folder's descriptor, for *at calls on its entries; owned by the stream.
    int fd() const;
    // The next name other than "." and "..", or nullptr at the end. Fails with the system text.
    Result<const char*> next();

private:
    struct Closer {
        void operator()(DIR* dir) const;
    };
    explicit DirectoryStream(DIR* dir) : m_dir(dir) {}
    std::unique_ptr<DIR, Closer> m_dir;
};

}  // namespace quillet
