// The adapter that turns a handler function into a command-table row, and the parameter reading
// that every row shares. The handler's signature declares the command's parameters in order:
// injected ones are found by type (`runtime::AppState&`, `runtime::AppHandle`,
// `runtime::WindowHandle`, `WorkspaceState&` — refused with "The workspace is not open. Restart
// the app." when there is none —, `Keyring&` and `Guarded<RunningChats>&`); every other
// parameter is an argument read by the strict codec under the next key of the row, and the key
// catalog (argument_keys.h) checks at compile time that the key may bind the parameter's kind.
// Most commands are blocking bodies named by a `blocking<>` row (blocking_command.h); run_command
// is for the few that answer inline (Result<T>) or need their own task (asio::awaitable).
#pragma once

#include <algorithm>
#include <array>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ai/keyring.h"
#include "base/guarded.h"
#include "base/json_codec.h"
#include "commands/argument_keys.h"
#include "commands/invocation.h"
#include "commands/workspace_access.h"
#include "runtime/app_state.h"
#include "runtime/runtime.h"

namespace quillet::commands {

enum class CommandMode { Task, Inline };

// What a blocking row does after its body succeeded, in this order: emit "library-changed",
// then request a reconciliation of the index. Combine with |.
enum class After : unsigned { Nothing = 0, LibraryChanged = 1, Reconcile = 2 };

constexpr After operator|(After a, After b) {
    return static_cast<After>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has_step(After steps, After step) {
    return (static_cast<unsigned>(steps) & static_cast<unsigned>(step)) != 0;
}

// How a failed background task reads: with the prefix "The background task could not complete:
// " (every command but one), or as the bare description after it.
enum class TaskFailure { Prefixed, Unprefixed };

// The declared extras of a blocking row.
struct RowOptions {
    After after = After::Nothing;
    runtime::BlockingLane lane = runtime::BlockingLane::Shared;
    TaskFailure task_failure = TaskFailure::Prefixed;
};

struct CommandEntry;
using CommandStarter = void (*)(const CommandEntry&, const CommandEnvironment&, Invocation&&);

// One row of a command table.
struct CommandEntry {
    std::string_view name;
    CommandMode mode;
    CommandStarter start;  // reads the arguments, runs the handler, sends the reply
    RowOptions options{};
};

// An argument key as a template argument: run_command<&read_file, "projectId", "path">.
template <size_t N>
struct Key {
    char text[N]{};
    constexpr Key(const char (&value)[N]) { std::copy_n(value, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

template <typename P>
using Bare = std::remove_cvref_t<P>;

// The injected parameters kept by shared handle while the call runs.
template <typename P>
constexpr bool IS_SHARED_INJECTED =
    std::is_same_v<Bare<P>, runtime::AppState> || std::is_same_v<Bare<P>, WorkspaceState> ||
    std::is_same_v<Bare<P>, Keyring> || std::is_same_v<Bare<P>, Guarded<RunningChats>>;

template <typename P>
constexpr bool IS_INJECTED = IS_SHARED_INJECTED<P> || std::is_same_v<Bare<P>, runtime::AppHandle> ||
                             std::is_same_v<Bare<P>, runtime::WindowHandle>;

// How a parameter is kept while the call runs: shared objects by shared handle, the rest by
// value.
template <typename P>
using Stored = std::conditional_t<IS_SHARED_INJECTED<P>, std::shared_ptr<Bare<P>>, Bare<P>>;

template <typename P>
decltype(auto) pass(Stored<P>& stored) {
    if constexpr (IS_SHARED_INJECTED<P>) {
        return static_cast<Bare<P>&>(*stored);
    } else {
        return static_cast<Bare<P>&&>(stored);
    }
}

template <typename T>
struct IsAwaitable : std::false_type {};
template <typename T, typename E>
struct IsAwaitable<asio::awaitable<T, E>> : std::true_type {
    using Value = T;
};

template <typename F>
struct Signature;
template <typename R, typename... Args>
struct Signature<R (*)(Args...)> {
    using Return = R;
    using Params = std::tuple<Args...>;
};

// Index of the key that the parameter at position I reads: the number of arguments before it.
template <typename Params, size_t I>
constexpr size_t key_index() {
    return []<size_t... Js>(std::index_sequence<Js...>) {
        return ((IS_INJECTED<std::tuple_element_t<Js, Params>> ? 0 : 1) + ... + 0);
    }(std::make_index_sequence<I>{});
}

template <typename Params>
constexpr size_t argument_count() {
    return key_index<Params, std::tuple_size_v<Params>>();
}

template <typename P>
Result<Stored<P>> read_parameter(std::string_view command, std::string_view key,
                                 const CommandEnvironment& environment,
                                 const Invocation& invocation) {
    using T = Bare<P>;
    if constexpr (std::is_same_v<T, runtime::AppState>) {
        if (!environment.state)
            return fail(state_not_registered_error(command));
        return environment.state;
    } else if constexpr (std::is_same_v<T, WorkspaceState>) {
        if (!environment.state)
            return fail(state_not_registered_error(command));
        return workspace_of(*environment.state);
    } else if constexpr (std::is_same_v<T, Guarded<RunningChats>>) {
        if (!environment.state)
            return fail(state_not_registered_error(command));
        return environment.state->running_chats;
    } else if constexpr (std::is_same_v<T, Keyring>) {
        return app_keyring();
    } else if constexpr (std::is_same_v<T, runtime::AppHandle>) {
        return environment.app;
    } else if constexpr (std::is_same_v<T, runtime::WindowHandle>) {
        if (!invocation.window)
            return fail(window_not_available_error(command));
        return invocation.window;
    } else {
        if (!invocation.arguments.is_object())
            return fail(
                invalid_argument_error(command, key, "the arguments are not a JSON object"));
        const json::JsonValue* value = invocation.arguments.find(key);
        if (value == nullptr) {
            if constexpr (json::detail::IsOptional<T>::value)
                return T{};
            return fail(missing_argument_error(command, key));
        }
        Result<T> read = json::read_json_value<T>(*value);
        if (!read)
            return fail(invalid_argument_error(command, key, read.error()));
        return std::move(read).value();
    }
}

template <typename T>
std::string write_result(Result<T>& result) {
    if constexpr (std::is_void_v<T>) {
        return "null";
    } else {
        return json::write_json(*result);
    }
}

template <typename T>
CommandReply reply_for(Result<T> result) {
    if (!result)
        return CommandReply::failure(std::move(result).error());
    return CommandReply::success(write_result(result));
}

// True when every argument parameter at positions Is may be bound by its key.
template <typename Params, Key... KEYS, size_t... Is>
constexpr bool kinds_fit(std::index_sequence<Is...>) {
    [[maybe_unused]] constexpr std::array<std::string_view, sizeof...(KEYS) + 1> keys{
        KEYS.view()..., ""};
    return ((IS_INJECTED<std::tuple_element_t<Is, Params>> ||
             key_binds(keys[key_index<Params, Is>()],
                       argument_kind<std::tuple_element_t<Is, Params>>())) &&
            ... && true);
}

}  // namespace detail

// True when a row naming HANDLER with these keys is well formed: one key per argument, and each
// key may bind its parameter's kind (see KEY_CATALOG).
template <auto HANDLER, Key... KEYS>
constexpr bool row_fits() {
    using Params = typename detail::Signature<decltype(HANDLER)>::Params;
    if constexpr (detail::argument_count<Params>() != sizeof...(KEYS)) {
        return false;
    } else {
        return detail::kinds_fit<Params, KEYS...>(
            std::make_index_sequence<std::tuple_size_v<Params>>{});
    }
}

namespace detail {

// All parameters of a handler, read in declared order; the first that cannot be read ends it.
template <auto HANDLER, Key... KEYS>
struct Parameters {
    using Params = typename Signature<decltype(HANDLER)>::Params;
    static constexpr size_t COUNT = std::tuple_size_v<Params>;
    static_assert(argument_count<Params>() == sizeof...(KEYS),
                  "a command row names one key per argument of its handler");
    static_assert(row_fits<HANDLER, KEYS...>(),
                  "a key of this command row cannot bind its handler parameter's kind (an id or a "
                  "path under the wrong key, or keys out of order); see KEY_CATALOG in "
                  "commands/argument_keys.h");

    template <size_t I>
    using Param = std::tuple_element_t<I, Params>;

    template <size_t... Is>
    static auto make_slots(std::index_sequence<Is...>)
        -> std::tuple<std::optional<Stored<Param<Is>>>...>;
    using Slots = decltype(make_slots(std::make_index_sequence<COUNT>{}));

    static Result<void> read(std::string_view command, const CommandEnvironment& environment,
                             const Invocation& invocation, Slots& slots) {
        [[maybe_unused]] static constexpr std::array<std::string_view, sizeof...(KEYS) + 1> keys{
            KEYS.view()..., ""};
        std::optional<std::string> error;
        auto read_one = [&]<size_t I>() {
            auto value = read_parameter<Param<I>>(command, keys[key_index<Params, I>()],
                                                  environment, invocation);
            if (!value) {
                error = std::move(value).error();
                return false;
            }
            std::get<I>(slots).emplace(std::move(value).value());
            return true;
        };
        [&]<size_t... Is>(std::index_sequence<Is...>) {
            (void)(read_one.template operator()<Is>() && ...);
        }(std::make_index_sequence<COUNT>{});
        if (error)
            return fail(std::move(*error));
        return {};
    }

    static decltype(auto) call(Slots& slots) {
        return [&]<size_t... Is>(std::index_sequence<Is...>) -> decltype(auto) {
            return HANDLER(pass<Param<Is>>(*std::get<Is>(slots))...);
        }(std::make_index_sequence<COUNT>{});
    }
};

template <auto HANDLER, Key... KEYS>
struct InlineCommand {
    using P = Parameters<HANDLER, KEYS...>;

    static void start(std::string_view name, const CommandEnvironment& environment,
                      Invocation&& invocation) {
        typename P::Slots slots;
        Result<void> read = P::read(name, environment, invocation, slots);
        if (!read) {
            invocation.reply(CommandReply::failure(std::move(read).error()));
            return;
        }
        invocation.reply(reply_for(P::call(slots)));
    }
};

template <auto HANDLER, Key... KEYS>
struct TaskCommand {
    using P = Parameters<HANDLER, KEYS...>;

    static asio::awaitable<void> run(std::string name, CommandEnvironment environment,
                                     Invocation invocation) {
        typename P::Slots slots;
        Result<void> read = P::read(name, environment, invocation, slots);
        if (!read) {
            invocation.reply(CommandReply::failure(std::move(read).error()));
            co_return;
        }
        std::optional<CommandReply> reply;
        try {
            auto outcome = co_await P::call(slots);
            reply = reply_for(std::move(outcome));
        } catch (...) {
            reply = CommandReply::failure(std::string(runtime::BACKGROUND_TASK_FAILED) +
                                          runtime::detail::describe_current_exception());
        }
        invocation.reply(std::move(*reply));
    }

    static void start(std::string name, const CommandEnvironment& environment,
                      Invocation&& invocation) {
        // The task's handle is dropped: nothing waits for or cancels a command from outside.
        (void)runtime::Runtime::shared().spawn(run(name, environment, std::move(invocation)));
    }
};

}  // namespace detail

// The row for one command. NAME must be a string literal's view (it is kept).
template <auto HANDLER, Key... KEYS>
constexpr CommandEntry run_command(std::string_view name) {
    using Return = typename detail::Signature<decltype(HANDLER)>::Return;
    constexpr bool IS_TASK = detail::IsAwaitable<Return>::value;
    // A starter cannot capture the name; the invocation carries it, matched exactly.
    if constexpr (IS_TASK) {
        return CommandEntry{name, CommandMode::Task,
                            [](const CommandEntry&, const CommandEnvironment& environment,
                               Invocation&& invocation) {
                                detail::TaskCommand<HANDLER, KEYS...>::start(
                                    invocation.command, environment, std::move(invocation));
                            }};
    } else {
        return CommandEntry{name, CommandMode::Inline,
                            [](const CommandEntry&, const CommandEnvironment& environment,
                               Invocation&& invocation) {
                                std::string command = invocation.command;
                                detail::InlineCommand<HANDLER, KEYS...>::start(
                                    command, environment, std::move(invocation));
                            }};
    }
}

}  // namespace quillet::commands
