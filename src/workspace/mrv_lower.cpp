// mrv_lower on top of the shared ICU folding. NULL is an error rather than NULL, so a query that
// compares a missing value fails loudly instead of silently matching nothing.
#include "workspace/mrv_lower.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "base/text.h"

namespace quillet {

namespace {

// The caller has already turned SQLITE_TEXT away, so of SQLite's five types only SQLITE_NULL
// reaches the default branch.
const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

void mrv_lower(sqlite3_context* context, int argument_count, sqlite3_value** arguments) {
    if (argument_count != 1)
        return sqlite3_result_error(context, "mrv_lower takes one argument", -1);
    int type = sqlite3_value_type(arguments[0]);
    if (type != SQLITE_TEXT) {
        std::string message =
            std::string("Invalid function parameter type ") + type_name(type) + " at index 0";
        // SQLite copies the message before returning, so the local string may die here;
        // mrv_lower(5) reports "type Integer at index 0".
        return sqlite3_result_error(context, message.c_str(), -1);
    }
    // Fetch the text before its byte count: this call may convert the value to UTF-8, and the
    // count must describe that form. For a value of type text, a null pointer means memory ran
    // out.
    const unsigned char* raw = sqlite3_value_text(arguments[0]);
    if (raw == nullptr)
        return sqlite3_result_error_nomem(context);
    std::string_view text(reinterpret_cast<const char*>(raw),
                          static_cast<size_t>(sqlite3_value_bytes(arguments[0])));
    if (!is_valid_utf8(text)) {
        return sqlite3_result_error(
            context, "Invalid function parameter: text is not valid UTF-8 at index 0", -1);
    }
    std::string lowered = unicode_lower(text);
    // SQLITE_TRANSIENT makes SQLite take its own copy, since `lowered` is destroyed on return.
    sqlite3_result_text64(context, lowered.data(), lowered.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

Result<void> register_mrv_lower(sqlite::Connection& connection) {
    // SQLITE_DETERMINISTIC promises equal results for equal input, which SQLite requires of
    // functions used in index expressions.
    int code = sqlite3_create_function_v2(connection.handle(), "mrv_lower", 1,
                                          SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &mrv_lower,
                                          nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return fail(connection.error_text(code));
    return {};
}

}  // namespace quillet
