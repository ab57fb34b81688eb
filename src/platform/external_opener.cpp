// The default-application opener; see external_opener.h.
#include "platform/external_opener.h"

namespace quillet::platform {

Result<void> open_with_default_application(const std::string& target) {
    return shell_open(target, std::nullopt);
}

}  // namespace quillet::platform
