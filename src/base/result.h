// Errors are values: every fallible operation returns Result<T>, whose error is the final
// user-facing sentence. TRY propagates a failure unchanged to the caller.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quillet {

// A value or one user-facing sentence. [[nodiscard]] so that a dropped failure is a warning.
template <typename T = void>
class [[nodiscard]] Result : public std::expected<T, std::string> {
public:
    using std::expected<T, std::string>::expected;
    Result(const std::expected<T, std::string>& other) : std::expected<T, std::string>(other) {}
    Result(std::expected<T, std::string>&& other)
        : std::expected<T, std::string>(std::move(other)) {}
};

// The failure half of a Result, convertible to any Result<T>.
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace quillet

// Evaluates a Result; on failure returns its sentence from the enclosing function, otherwise
// yields the value (or nothing for Result<void>). A GNU statement expression, the only way to
// return from inside an expression; __extension__ marks it as intended under -Wpedantic.
#define TRY(expression)                                             \
    __extension__({                                                 \
        auto&& try_result_ = (expression);                          \
        if (!try_result_)                                           \
            return ::quillet::fail(std::move(try_result_).error()); \
        std::move(try_result_).value();                             \
    })
