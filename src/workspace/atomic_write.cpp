// Temporary siblings and never-replacing renames. See atomic_write.h.
#include "workspace/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/clock.h"
#include "base/fs.h"
#include "base/os_error.h"

namespace quillet {

namespace {

constexpr int MAX_NAME_ATTEMPTS = 100;

std::string random_temporary_name() {
    static constexpr std::string_view ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    random_bytes(bytes, sizeof bytes);
    std::string name = ".quillet-";
    for (unsigned char byte : bytes)
        name.push_back(ALPHABET[byte % ALPHABET.size()]);
    name += ".tmp";
    return name;
}

}  // namespace

Result<TemporarySibling> TemporarySibling::write(int folder_fd, std::string_view bytes) {
    for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
        std::string name = random_temporary_name();
        UniqueFd fd(::openat(folder_fd, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.valid()) {
            if (errno == EEXIST)
                continue;
            return fail(last_os_error_text());
        }
        TemporarySibling sibling(folder_fd, std::move(name));
        TRY(write_all(fd.get(), bytes));
        if (::fsync(fd.get()) != 0)
            return fail(last_os_error_text());
        if (::close(fd.release()) != 0)
            return fail(last_os_error_text());
        return sibling;
    }
    return fail(os_error_text(EEXIST));
}

TemporarySibling::TemporarySibling(TemporarySibling&& other) noexcept
    : m_folder_fd(other.m_folder_fd), m_name(std::move(other.m_name)) {
    other.m_name.clear();
}

TemporarySibling::~TemporarySibling() {
    discard();
}

void TemporarySibling::discard() {
    if (!m_name.empty())
        (void)::unlinkat(m_folder_fd, m_name.c_str(), 0);
    m_name.clear();
}

Result<void> TemporarySibling::commit_replace(const std::string& target_name,
                                              std::optional<mode_t> permission_bits) {
    if (permission_bits && ::fchmodat(m_folder_fd, m_name.c_str(), *permission_bits, 0) != 0) {
        std::string error = last_os_error_text();
        discard();
        return fail(error);
    }
    if (::renameat(m_folder_fd, m_name.c_str(), m_folder_fd, target_name.c_str()) != 0) {
        std::string error = last_os_error_text();
        discard();
        return fail(error);
    }
    m_name.clear();
    // The rename is done; a failed flush of the folder cannot undo it and is not reported.
    (void)::fsync(m_folder_fd);
    return {};
}

Result<void> TemporarySibling::commit_create(const std::string& target_name, bool& target_exists) {
    Result<void> renamed = rename_no_replace_at(m_folder_fd, m_name, m_folder_fd, target_name);
    target_exists = !renamed && renamed.error() == os_error_text(EEXIST);
    if (!renamed) {
        discard();
        return renamed;
    }
    m_name.clear();
    (void)::fsync(m_folder_fd);
    return {};
}

}  // namespace quillet
