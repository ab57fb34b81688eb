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

// Reads at most `limit` bytes from the current position, retrying short reads and EINTR. Fails
// with the system text.
Result<std::string> read_at_most(int fd, uint64_t limit);

// Last-write time of metadata in nanoseconds since the Unix epoch. Fails with "The last-write
// time lies before 1970-01-01." for an earlier time, which the unsigned count cannot express.
__extension__ Result<unsigned __int128> modified_nanoseconds(const struct stat& metadata);

}  // namespace quillet
