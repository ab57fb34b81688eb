// Reading and atomically replacing preferences.json. The replacement is spelled out here rather
// than taken from the generic atomic replace because each of its steps fails with its own
// sentence: only the final rename carries the "Could not save" prefix.
#include "ai/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/fs.h"
#include "base/os_error.h"

namespace quillet {
namespace {

constexpr std::string_view OPEN_PREFIX = "Could not open AI preferences: ";
constexpr std::string_view READ_PREFIX = "Could not read AI preferences: ";
constexpr std::string_view SAVE_PREFIX =
    "Could not save AI preferences: failed to persist temporary file: ";

// How often a temporary name that already exists is drawn again before giving up.
constexpr int TEMPORARY_NAME_ATTEMPTS = 16;

// Removes the temporary file on every path that does not hand it over by renaming it.
class TemporaryFile {
public:
    TemporaryFile(std::string path, UniqueFd file)
        : m_path(std::move(path)), m_file(std::move(file)) {}
    TemporaryFile(TemporaryFile&& other) noexcept
        : m_path(std::exchange(other.m_path, {})), m_file(std::move(other.m_file)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    const std::string& path() const { return m_path; }
    int fd() const { return m_file.get(); }
    // After a successful rename the file lives on under the target's name.
    void keep() { m_path.clear(); }

private:
    std::string m_path;
    UniqueFd m_file;
};

std::string random_temporary_name() {
    static constexpr std::string_view ALPHABET =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    random_bytes(bytes, sizeof bytes);
    std::string name = ".tmp";
    for (unsigned char byte : bytes)
        name.push_back(ALPHABET[byte % ALPHABET.size()]);
    return name;
}

// Creates a new, empty temporary file in `folder`, never opening an existing entry.
Result<TemporaryFile> create_temporary_file(const std::string& folder) {
    std::string failure;
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        std::string path = join_path(folder, random_temporary_name());
        auto file = open_no_follow(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (file)
            return TemporaryFile(std::move(path), std::move(*file));
        failure = file.error();
        if (failure != os_error_text(EEXIST))
            break;
    }
    return fail(failure);
}

Result<std::string> read_whole_file(int fd) {
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_os_error_text());
        }
        if (count == 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

}  // namespace

Result<AiPreferences> read_preferences_file(const std::string& ai_folder) {
    // O_NONBLOCK: a FIFO planted at the path reads as empty instead of blocking the worker.
    const std::string path = join_path(ai_folder, AI_PREFERENCES_FILE_NAME);
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) {
        if (errno == ENOENT)
            return AiPreferences{};
        return fail(std::string(OPEN_PREFIX) + last_os_error_text());
    }
    auto bytes = read_whole_file(file.get());
    if (!bytes)
        return fail(std::string(OPEN_PREFIX) + bytes.error());
    auto preferences = parse_ai_preferences_json(*bytes);
    if (!preferences)
        return fail(std::string(READ_PREFIX) + preferences.error());
    return std::move(*preferences);
}

Result<void> write_preferences_file(const std::string& ai_folder,
                                    const AiPreferences& preferences) {
    TRY(create_directories(ai_folder));
    const std::string target = join_path(ai_folder, AI_PREFERENCES_FILE_NAME);
    TemporaryFile temporary = TRY(create_temporary_file(ai_folder));
    TRY(write_all(temporary.fd(), write_ai_preferences_json(preferences)));
    // Keep the permission bits of the file being replaced; a first save stays private (0600).
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0)
        ::fchmod(temporary.fd(), existing.st_mode & 07777);
    if (::fsync(temporary.fd()) != 0)
        return fail(last_os_error_text());
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        return fail(std::string(SAVE_PREFIX) + last_os_error_text());
    temporary.keep();
    // The new content is already in place, so a failure to make the rename durable changes
    // nothing the caller could act on and is not reported.
    (void)fsync_directory(ai_folder);
    return {};
}

}  // namespace quillet
