// The one temporary-sibling writer behind every atomic replacement: a temporary file beside the
// target, created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) under a name of the caller's format,
// written and flushed, then renamed over the target (or beside it, never replacing) with the
// folder flushed. The writer holds an exclusive flock on its temporary file for its whole life,
// which is how a cleanup tells a leftover of a crashed writer from a file still being written.
// Blocking; one object per write, not shared between threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/result.h"

namespace quillet {

// How temporary names of one kind look: prefix + `random_length` characters drawn from
// `alphabet` + suffix.
struct TemporaryNameFormat {
    std::string_view prefix;
    size_t random_length = 0;
    std::string_view suffix;
    std::string_view alphabet;

    // A fresh random name of this format.
    std::string generate() const;
    // True when `name` has exactly this format.
    bool matches(std::string_view name) const;
};

// The letters and digits that mkstemp draws from.
inline constexpr std::string_view LETTERS_AND_DIGITS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The temporary names of the data-folder helpers of base/fs.h: ".tmp.quillet-" + 16 hexadecimal
// digits.
inline constexpr TemporaryNameFormat DATA_TEMPORARY_NAME{TEMPORARY_PREFIX, 16, "",
                                                         "0123456789abcdef"};

// A temporary file beside a target, inside an open folder. Removed when destroyed unless it was
// committed.
class TemporarySibling {
public:
    // Creates a file of a fresh name of `format` in `folder_fd` (another name on a clash) with
    // `mode` (less the umask) and locks it. `folder_fd` must stay open while the object lives.
    // Fails with the system text.
    static Result<TemporarySibling> create(int folder_fd, const TemporaryNameFormat& format,
                                           mode_t mode);

    TemporarySibling(TemporarySibling&& other) noexcept;
    TemporarySibling& operator=(TemporarySibling&&) = delete;
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;
    ~TemporarySibling();

    const std::string& name() const { return m_name; }
    int fd() const { return m_file.get(); }

    // Writes all bytes and fsyncs them. Fails with the system text.
    Result<void> write_and_sync(std::string_view bytes);

    // Gives the file the permission bits (when given), renames it over `target_name` in the same
    // folder and fsyncs the folder (a failed flush after the rename is not reported). Fails with
    // the system text; the temporary file is then removed.
    Result<void> commit_replace(const std::string& target_name,
                                std::optional<mode_t> permission_bits);

    // Renames it to `target_name` only when no entry of that name exists, and fsyncs the folder.
    // Fails with the system text ("File exists (os error 17)" for an existing target, reported
    // through `target_exists`); the temporary file is then removed.
    Result<void> commit_create(const std::string& target_name, bool& target_exists);

private:
    TemporarySibling(int folder_fd, std::string name, UniqueFd file)
        : m_folder_fd(folder_fd), m_name(std::move(name)), m_file(std::move(file)) {}
    void discard();
    void committed();

    int m_folder_fd = -1;  // borrowed
    std::string m_name;    // empty once committed or removed
    UniqueFd m_file;       // open, and locked, until committed or removed
};

// Removes the leftovers of crashed writers from an open folder: entries whose names match
// `format`, that are regular files (a link or folder of such a name is left alone), that no
// writer holds locked (a non-blocking exclusive flock succeeds), and whose last write is older
// than `grace` (which also covers the moment between a writer's create and its lock). Removal is
// relative to the folder descriptor and checks that the locked file is still the entry of that
// name. Returns how many were removed; failures are ignored, as a leftover is harmless to keep.
size_t remove_stale_temporaries(int folder_fd, const TemporaryNameFormat& format,
                                std::chrono::seconds grace);

}  // namespace quillet
