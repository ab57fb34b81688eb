// The operating system's text for an error number, in the one shape every file-system and
// process failure uses: the system message followed by " (os error N)".
#pragma once

#include <string>

namespace quillet {

// "No such file or directory (os error 2)" for ENOENT. Thread-safe.
std::string os_error_text(int error_number);

// os_error_text(errno), read at the moment of the call.
std::string last_os_error_text();

}  // namespace quillet
