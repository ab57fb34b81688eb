// Small file-system steps shared by the project file operations: metadata reads that never
// follow a link, the canonical location of an open descriptor, and bounded reads. Failures carry
// the system's text only ("No such file or directory (os error 2)"); callers add their prefix.
// Everything here blocks; call it from blocking steps.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "base/fs.h"
#include "base/result.h"

namespace quillet {

// The metadata of a location without following a final link, or the system text. ENOENT is
// reported through `missing` when given, so callers can tell "not found" from other failures.
Result<struct stat> lstat_location(const std::string& location, bool* missing = nullptr);

// The metadata of a location with links followed, or the system text.
Result<struct stat> stat_location(const std::string& location);

// The absolute path of the entry an open descriptor refers to, as the kernel reports it (every
// link already resolved), or the system text.
Result<std::string> descriptor_location(int fd);

// Opens an existing project file for reading: O_NOFOLLOW so a final link fails, O_NONBLOCK so a
// FIFO or device cannot hang the caller. The descriptor is switched back to blocking reads only
// once the caller has checked it is a regular file. Fails with the system text.
Result<UniqueFd> open_for_reading_no_follow(const std::string& location);

// Reads at most `limit` bytes from the current position, retrying short reads and EINTR. Fails
// with the system text.
Result<std::string> read_at_most(int fd, uint64_t limit);

// Last-write time of metadata in nanoseconds since the Unix epoch, or nullopt-like failure for a
// time before 1970: fails with "The last-write time lies before 1970-01-01.".
Result<unsigned __int128> modified_nanoseconds(const struct stat& metadata);

}  // namespace quillet
