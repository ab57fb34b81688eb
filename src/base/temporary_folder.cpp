// Temporary folders. See temporary_folder.h.
#include "base/temporary_folder.h"

#include <stdlib.h>

#include <system_error>
#include <utility>

#include "base/os_error.h"

namespace quillet {

// Makes and removes a temporary folder: mkdtemp writes the random characters over the six X's in
// place, so the same string then holds the real path, and an empty path means there is nothing to
// remove.
Result<TemporaryFolder> TemporaryFolder::create(const std::filesystem::path& parent,
                                                std::string_view prefix) {
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return fail(last_os_error_text());
    return TemporaryFolder(std::move(pattern));
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {})) {}

TemporaryFolder::~TemporaryFolder() {
    remove();
}

void TemporaryFolder::remove() {
    if (m_path.empty())
        return;
    std::error_code ignored;
    // The error_code form reports a failure instead of throwing, which matters because the
    // destructor comes through here.
    std::filesystem::remove_all(m_path, ignored);
    m_path.clear();
}

}  // namespace quillet
