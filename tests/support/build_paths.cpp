// The folder names given to this one file by the build.
#include "support/build_paths.h"

namespace quillet::testing {

const std::string& build_dir() {
    static const std::string dir = QUILLET_BINARY_DIR;
    return dir;
}

const std::string& source_dir() {
    static const std::string dir = QUILLET_SOURCE_DIR;
    return dir;
}

}  // namespace quillet::testing
