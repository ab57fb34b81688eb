// The program's version, declared once by the build (the project version in CMakeLists.txt).
// Everything that reports the version to the outside reads it from here.
#pragma once

#include <string_view>

namespace quillet {

// "1.2.2" for the version 1.2.2. Any thread.
std::string_view program_version();

}  // namespace quillet
