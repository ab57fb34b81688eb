// The temporary files of project writes: a sibling named ".quillet-XXXXXX.tmp" (six letters or
// digits), written and flushed beside its target before it is renamed into place. A crash can
// leave one behind; such names are never listed or indexed, and the next write into the same
// folder removes the stale ones.
#pragma once

#include <chrono>
#include <string_view>

#include "base/fs_write.h"
#include "base/result.h"

namespace quillet {

inline constexpr TemporaryNameFormat PROJECT_TEMPORARY_NAME{".quillet-", 6, ".tmp",
                                                            LETTERS_AND_DIGITS};

// A temporary file that nobody has written to for this long, and that no writer holds locked, is
// a leftover of a crashed write. A live write holds its lock throughout; the grace only covers
// the instant between its create and its lock, and copies of the program without the lock.
inline constexpr std::chrono::seconds STALE_TEMPORARY_GRACE{60};

// True when `name` is exactly ".quillet-" + 6 letters or digits + ".tmp".
bool is_own_temporary_name(std::string_view name);

// Why no file or folder may be given a temporary name: the listing would hide it and a later write
// into its folder would remove it as a leftover.
inline constexpr std::string_view RESERVED_TEMPORARY_NAME =
    "That name is reserved for Quillet's temporary files.";

// Fails with RESERVED_TEMPORARY_NAME when any name of the project-relative `path` ("/" or "\"
// separators), a folder's as well as the last one, is a temporary name. Any thread.
Result<void> refuse_temporary_name(std::string_view path);

// Creates a project temporary file in the open folder (mode 0666 less the umask, as any new
// file), writes the bytes and flushes them. Fails with the system text; nothing is left behind.
Result<TemporarySibling> write_project_temporary(int folder_fd, std::string_view bytes);

}  // namespace quillet
