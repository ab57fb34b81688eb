// Bounded reading of one project file that never follows a link and never blocks on a FIFO or
// device: the assistant reads ignore files and documents through it, and a file that is swapped
// for a link or grows while it is read is refused rather than truncated.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace quillet {

// Reads at most `limit` bytes of the regular file at `location` (absolute, already resolved
// inside the project). Fails with "Only regular, unlinked project files can be read." for a
// folder, link or other non-regular entry; "File exceeds the N MiB read limit." (N = limit in
// whole MiB, rounded down) when it is larger than the limit; "Linked files are not followed."
// when the entry became a link after it was checked; "File grew beyond the read limit. No
// content was truncated." when more than `limit` bytes arrive; otherwise the system's text.
// Blocking; call from the blocking pool. Thread-safe.
Result<std::string> read_regular_file_limited(const std::string& location, size_t limit);

}  // namespace quillet
