// Temporary siblings and the removal of stale ones. See fs_write.h.
#include "base/fs_write.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "base/clock.h"
#include "base/os_error.h"

namespace quillet {

namespace {

constexpr int MAX_NAME_ATTEMPTS = 100;

}  // namespace

std::string TemporaryNameFormat::generate() const {
    std::vector<unsigned char> bytes(random_length);
    random_bytes(bytes.data(), bytes.size());
    std::string name(prefix);
    for (unsigned char byte : bytes)
        name.push_back(alphabet[byte % alphabet.size()]);
    name.append(suffix);
    return name;
}

bool TemporaryNameFormat::matches(std::string_view name) const {
    if (name.size() != prefix.size() + random_length + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    for (char c : name.substr(prefix.size(), random_length)) {
        if (alphabet.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

Result<TemporarySibling> TemporarySibling::create(int folder_fd, const TemporaryNameFormat& format,
                                                  mode_t mode) {
    for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt) {
        std::string name = format.generate();
        UniqueFd file(::openat(folder_fd, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file.valid()) {
            if (errno == EEXIST)
                continue;
            return fail(last_os_error_text());
        }
        TemporarySibling sibling(folder_fd, std::move(name), std::move(file));
        // Nobody else knows the name yet, so the lock is free; it marks the file as in use.
        if (::flock(sibling.m_file.get(), LOCK_EX | LOCK_NB) != 0)
            return fail(last_os_error_text());
        return sibling;
    }
    return fail(os_error_text(EEXIST));
}

TemporarySibling::TemporarySibling(TemporarySibling&& other) noexcept
    : m_folder_fd(other.m_folder_fd),
      m_name(std::exchange(other.m_name, {})),
      m_file(std::move(other.m_file)) {}

TemporarySibling::~TemporarySibling() {
    discard();
}

void TemporarySibling::discard() {
    // Removed while still locked, so a cleanup never sees it unlocked under this name.
    if (!m_name.empty())
        (void)::unlinkat(m_folder_fd, m_name.c_str(), 0);
    m_name.clear();
    m_file = UniqueFd();
}

void TemporarySibling::committed() {
    m_name.clear();
    m_file = UniqueFd();
    // The rename is done; a failed flush of the folder cannot undo it and is not reported. The
    // folder may be an O_PATH descriptor, which cannot be flushed itself.
    UniqueFd folder(::openat(m_folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        (void)::fsync(folder.get());
}

Result<void> TemporarySibling::write_and_sync(std::string_view bytes) {
    TRY(write_all(m_file.get(), bytes));
    if (::fsync(m_file.get()) != 0)
        return fail(last_os_error_text());
    return {};
}

Result<void> TemporarySibling::commit_replace(const std::string& target_name,
                                              std::optional<mode_t> permission_bits) {
    // fchmod sets the exact bits; the mode given at creation was filtered by the umask.
    if ((permission_bits && ::fchmod(m_file.get(), *permission_bits) != 0) ||
        ::renameat(m_folder_fd, m_name.c_str(), m_folder_fd, target_name.c_str()) != 0) {
        std::string error = last_os_error_text();
        discard();
        return fail(error);
    }
    committed();
    return {};
}

Result<void> TemporarySibling::commit_create(const std::string& target_name, bool& target_exists) {
    Result<void> renamed = rename_no_replace_at(m_folder_fd, m_name, m_folder_fd, target_name);
    target_exists = !renamed && renamed.error() == os_error_text(EEXIST);
    if (!renamed) {
        discard();
        return renamed;
    }
    committed();
    return {};
}

size_t remove_stale_temporaries(int folder_fd, const TemporaryNameFormat& format,
                                std::chrono::seconds grace) {
    auto names = list_folder_names(folder_fd);
    if (!names)
        return 0;
    const time_t cutoff = ::time(nullptr) - static_cast<time_t>(grace.count());
    size_t removed = 0;
    for (const std::string& name : *names) {
        if (!format.matches(name))
            continue;
        struct stat entry{};
        if (::fstatat(folder_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(entry.st_mode) || entry.st_mtim.tv_sec >= cutoff)
            continue;
        UniqueFd file(
            ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the same file under that name, now locked by us: no writer can be using it, and
        // no writer can create that name again while it exists.
        struct stat opened{};
        if (::fstat(file.get(), &opened) != 0 || opened.st_ino != entry.st_ino ||
            opened.st_dev != entry.st_dev)
            continue;
        if (::unlinkat(folder_fd, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace quillet
