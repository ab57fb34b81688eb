// The system prompt, joined from its fixed pieces.
#include "chat/chat_prompt.h"

namespace quillet {

namespace {

// The switch has no default, so compilers can warn when a new mode lacks a case.
std::string_view access_piece(AccessMode mode) {
    switch (mode) {
        case AccessMode::ReadOnly:
            return PROMPT_ACCESS_READ_ONLY;
        case AccessMode::Write:
            return PROMPT_ACCESS_WRITE;
        case AccessMode::Full:
            return PROMPT_ACCESS_FULL;
    }
    // Reached only by a value outside the enumerators; the model is then told of the mode that
    // needs approval for writes.
    return PROMPT_ACCESS_READ_ONLY;
}

}  // namespace

std::string build_system_prompt(std::optional<AccessMode> access) {
    std::string prompt(PROMPT_BASE);
    if (access) {
        prompt += access_piece(*access);
        prompt += PROMPT_WRITE_INSTRUCTIONS;
    } else {
        prompt += PROMPT_GLOBAL;
    }
    return prompt;
}

}  // namespace quillet
