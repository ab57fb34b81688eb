// Fuzz target for the project-actions scanner: any reply text must give a sentence or a reply
// whose text is not blank and whose writes (at most eight) pass validation unchanged. The first
// byte chooses whether file actions are allowed and whether a native write comes along.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "chat/project_actions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto file_actions =
        (mode & 1) != 0 ? quillet::FileActions::Allowed : quillet::FileActions::Disabled;
    std::vector<quillet::ProposedWrite> native;
    if ((mode & 2) != 0)
        native.push_back({"native.md", "text"});
    auto parsed = quillet::parse_project_actions(text, native, file_actions);
    if (!parsed) {
        if (parsed.error().empty())
            std::abort();
        return 0;
    }
    if (quillet::trim_unicode_whitespace(parsed->text).empty())
        std::abort();
    if (parsed->writes.size() > quillet::MAX_PROPOSED_WRITES)
        std::abort();
    if (!parsed->writes.empty() && file_actions == quillet::FileActions::Disabled)
        std::abort();
    auto again = quillet::validate_proposed_writes(parsed->writes);
    if (!again || *again != parsed->writes)
        std::abort();
    return 0;
}
