// Reading and atomically replacing preferences.json.
#include "ai/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "base/clock.h"
#include "base/os_error.h"

namespace quillet {
namespace {

constexpr std::string_view OPEN_PREFIX = "Could not open AI preferences: ";
constexpr std::string_view READ_PREFIX = "Could not read AI preferences: ";
constexpr std::string_view SAVE_PREFIX =
    "Could not save AI preferences: failed to persist temporary file: ";

// How often a temporary name that already exists is drawn again before giving up.
constexpr int TEMPORARY_NAME_ATTEMPTS = 16;

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    ~FileDescriptor() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_descriptor; }
    bool valid() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

// Removes the temporary file on every path that does not hand it over by renaming it.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : m_path(std::move(path)) {}
    TemporaryFile(TemporaryFile&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    ~TemporaryFile() {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    void release() { m_path.clear(); }

private:
    std::filesystem::path m_path;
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

Result<std::string> read_whole_file(int descriptor) {
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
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

Result<void> write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_os_error_text());
        }
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return {};
}

// Creates a new, empty temporary file in `folder`, never opening an existing entry.
Result<std::pair<TemporaryFile, FileDescriptor>> create_temporary_file(
    const std::filesystem::path& folder) {
    int error_number = EEXIST;
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        std::filesystem::path path = folder / random_temporary_name();
        int descriptor =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor >= 0)
            return std::pair<TemporaryFile, FileDescriptor>(TemporaryFile(path),
                                                            FileDescriptor(descriptor));
        error_number = errno;
        if (error_number != EEXIST)
            break;
    }
    return fail(os_error_text(error_number));
}

}  // namespace

Result<AiPreferences> read_preferences_file(const std::filesystem::path& ai_folder) {
    const std::filesystem::path path = ai_folder / AI_PREFERENCES_FILE_NAME;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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

Result<void> write_preferences_file(const std::filesystem::path& ai_folder,
                                    const AiPreferences& preferences) {
    std::error_code error;
    std::filesystem::create_directories(ai_folder, error);
    if (error)
        return fail(os_error_text(error.value()));

    const std::filesystem::path target = ai_folder / AI_PREFERENCES_FILE_NAME;
    auto [temporary, file] = TRY(create_temporary_file(ai_folder));
    TRY(write_all(file.get(), write_ai_preferences_json(preferences)));
    // Keep the permission bits of the file being replaced; a first save stays private (0600).
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0)
        ::fchmod(file.get(), existing.st_mode & 07777);
    if (::fsync(file.get()) != 0)
        return fail(last_os_error_text());
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        return fail(std::string(SAVE_PREFIX) + last_os_error_text());
    temporary.release();

    // Make the rename itself durable. The new content is already in place, so a failure here
    // changes nothing the caller could act on and is not reported.
    FileDescriptor folder(::open(ai_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return {};
}

}  // namespace quillet
