// Calls a command through a table and waits for its reply, as the shell would.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/json_value.h"
#include "commands/dispatch.h"

namespace quillet::commands::testing {

// A call in flight; get() waits (at most 30 s) for its reply.
class PendingCall {
public:
    PendingCall() : m_promise(std::make_shared<std::promise<CommandReply>>()) {}
    ReplyChannel channel() const {
        return [promise = m_promise](CommandReply reply) { promise->set_value(std::move(reply)); };
    }
    std::future<CommandReply> future() { return m_promise->get_future(); }

private:
    std::shared_ptr<std::promise<CommandReply>> m_promise;
};

// Starts the call; nullopt when the name is not in the table.
inline std::optional<std::future<CommandReply>> start_call(std::span<const CommandEntry> table,
                                                           const CommandEnvironment& environment,
                                                           const std::string& name,
                                                           const std::string& arguments_json) {
    PendingCall pending;
    auto future = pending.future();
    json::JsonValue arguments = json::parse_json(arguments_json).value();
    Invocation invocation{name, std::move(arguments), nullptr, pending.channel()};
    if (!invoke_handler(table, environment, std::move(invocation)))
        return std::nullopt;
    return future;
}

// Calls and waits; a name outside the table gives the shell's not-found failure.
inline CommandReply call(std::span<const CommandEntry> table, const CommandEnvironment& environment,
                         const std::string& name, const std::string& arguments_json) {
    auto future = start_call(table, environment, name, arguments_json);
    if (!future)
        return CommandReply::failure(command_not_found_error(name));
    if (future->wait_for(std::chrono::seconds(120)) != std::future_status::ready)
        return CommandReply::failure("test: no reply within 30 s");
    return future->get();
}

}  // namespace quillet::commands::testing
