// One command call as the shell hands it to the dispatcher, its reply, and the shell's own error
// sentences (unknown command, missing or invalid argument, state or window not available).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json_value.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"

namespace quillet::commands {

// The answer to one call: on success the result's compact JSON text, on failure the error
// sentence itself (not yet quoted as JSON).
struct CommandReply {
    enum class Outcome { Success, Failure };
    Outcome outcome;
    std::string text;

    static CommandReply success(std::string json) { return {Outcome::Success, std::move(json)}; }
    static CommandReply failure(std::string sentence) {
        return {Outcome::Failure, std::move(sentence)};
    }
    bool ok() const { return outcome == Outcome::Success; }
};

// Resolves the call; invoked exactly once, on any thread.
using ReplyChannel = std::function<void(CommandReply)>;

struct Invocation {
    std::string command;
    json::JsonValue arguments;     // normally an object of camelCase keys
    runtime::WindowHandle window;  // the calling window, the owner of dialogs
    ReplyChannel reply;
};

// What the shell injects: the registered state (null before setup_app registered it) and the
// application handle.
struct CommandEnvironment {
    std::shared_ptr<runtime::AppState> state;
    runtime::AppHandle app;
};

// "Command not found: read_fil"
std::string command_not_found_error(std::string_view command);
// "Missing argument "path" for command read_file."
std::string missing_argument_error(std::string_view command, std::string_view key);
// "Invalid argument "path" for command read_file: invalid type: integer `5`, expected a string"
std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view description);
// "Command bootstrap needs the application state, which is not registered yet."
std::string state_not_registered_error(std::string_view command);
// "Command set_inspector_write_access needs its calling window, which is not available."
std::string window_not_available_error(std::string_view command);

}  // namespace quillet::commands
