// The shell's own error sentences for calls that never reach a command's work.
#include "commands/invocation.h"

namespace quillet::commands {

// Builds the sentences for calls stopped before their command runs: an unknown command, a missing
// or invalid argument, an unregistered state or an absent window. Each function only joins its
// arguments into new text.
std::string command_not_found_error(std::string_view command) {
    return "Command not found: " + std::string(command);
}

std::string missing_argument_error(std::string_view command, std::string_view key) {
    // For key "path" and command "write_file" the text is: Missing argument "path" for command
    // write_file.
    return "Missing argument \"" + std::string(key) + "\" for command " + std::string(command) +
           ".";
}

std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view description) {
    // No period is added here, so the sentence ends as `description` does.
    return "Invalid argument \"" + std::string(key) + "\" for command " + std::string(command) +
           ": " + std::string(description);
}

std::string state_not_registered_error(std::string_view command) {
    return "Command " + std::string(command) +
           " needs the application state, which is not registered yet.";
}

std::string window_not_available_error(std::string_view command) {
    return "Command " + std::string(command) + " needs its calling window, which is not available.";
}

}  // namespace quillet::commands
