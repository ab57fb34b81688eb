// Formats errno values with strerror_r, which is thread-safe unlike strerror.
#include "base/os_error.h"

#include <cerrno>
#include <cstring>

namespace quillet {

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r returns a pointer that may or may not point into the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string last_os_error_text() {
    return os_error_text(errno);
}

}  // namespace quillet
