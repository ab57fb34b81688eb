// Folder enumeration with RAII: a folder descriptor read in large batches of entries, yielding
// names without "." and "..". Used wherever a folder is listed through a descriptor (never
// through a path). Blocking.
#pragma once

#include <cstddef>
#include <memory>

#include "base/fs.h"
#include "base/result.h"

namespace quillet {

// Owns one folder enumeration and its descriptor, closed when the stream goes.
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
    int fd() const { return m_folder.get(); }
    // The next name other than "." and "..", or nullptr at the end. The name stays valid until
    // the next call. Fails with the system text.
    Result<const char*> next();
    // Ends the enumeration and hands back the folder's descriptor, still usable for *at calls.
    UniqueFd release() && { return std::move(m_folder); }

private:
    explicit DirectoryStream(UniqueFd folder) : m_folder(std::move(folder)) {}

    UniqueFd m_folder;
    std::unique_ptr<char[]> m_buffer;  // one batch of the kernel's entry records
    size_t m_filled = 0;               // bytes of the batch the kernel wrote
    size_t m_offset = 0;               // the next record within them
    bool m_ended = false;
};

}  // namespace quillet
