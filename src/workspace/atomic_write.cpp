// Project temporary files. See atomic_write.h.
#include "workspace/atomic_write.h"

namespace quillet {

bool is_own_temporary_name(std::string_view name) {
    return PROJECT_TEMPORARY_NAME.matches(name);
}

Result<void> refuse_temporary_name(std::string_view path) {
    size_t separator = path.find_last_of("/\\");
    std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    if (is_own_temporary_name(name))
        return fail(std::string(RESERVED_TEMPORARY_NAME));
    return {};
}

Result<TemporarySibling> write_project_temporary(int folder_fd, std::string_view bytes) {
    TemporarySibling temporary =
        TRY(TemporarySibling::create(folder_fd, PROJECT_TEMPORARY_NAME, 0666));
    TRY(temporary.write_and_sync(bytes));
    return temporary;
}

}  // namespace quillet
