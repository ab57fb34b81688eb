// The build passes the project version to this file alone, so changing it rebuilds one file.
#include "base/program_version.h"

namespace quillet {

std::string_view program_version() {
    return QUILLET_PROGRAM_VERSION;
}

}  // namespace quillet
