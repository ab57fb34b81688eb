// Project temporary files. See atomic_write.h.
#include "workspace/atomic_write.h"

namespace quillet {

bool is_own_temporary_name(std::string_view name) {
    return PROJECT_TEMPORARY_NAME.matches(name);
}

Result<void> refuse_temporary_name(std::string_view path) {
    // A folder of that name hides everything below it just as well, so every name counts.
    while (true) {
        size_t separator = path.find_first_of("/\\");
        if (is_own_temporary_name(path.substr(0, separator)))
            return fail(std::string(RESERVED_TEMPORARY_NAME));
        if (separator == std::string_view::npos)
            return {};
        path.remove_prefix(separator + 1);
    }
}

Result<TemporarySibling> write_project_temporary(int folder_fd, std::string_view bytes) {
    TemporarySibling temporary =
        TRY(TemporarySibling::create(folder_fd, PROJECT_TEMPORARY_NAME, 0666));
    TRY(temporary.write_and_sync(bytes));
    return temporary;
}

}  // namespace quillet
