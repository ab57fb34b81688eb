// The non-template pieces of the record codec.
#include "base/json_codec.h"

#include <nlohmann/json.hpp>

namespace quillet::json::detail {

// The result completes the "invalid type: ..., expected ..." sentence that invalid_type builds, so
// it names the kind and, for scalars other than null, the value too.
std::string describe_found(const JsonValue& value) {
    switch (value.kind()) {
        case Kind::Null:
            return "null";
        case Kind::Boolean:
            return std::string("boolean `") + (value.as_boolean() ? "true" : "false") + "`";
        case Kind::Signed:
            return "integer `" + std::to_string(value.as_signed()) + "`";
        case Kind::Unsigned:
            return "integer `" + std::to_string(value.as_unsigned()) + "`";
        case Kind::Float:
            // A float that carries text is shown by an excerpt of that text; one without is
            // formatted from its number by nlohmann's dump.
            return "floating point `" +
                   (value.as_string().empty() ? nlohmann::json(value.as_float()).dump()
                                              : quoted_excerpt(value.as_string())) +
                   "`";
        case Kind::String: {
            std::string quoted;
            append_quoted(quoted, quoted_excerpt(value.as_string()));
            return "string " + quoted;
        }
        case Kind::Array:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    return "value";
}

std::optional<uint32_t> unsigned_key(std::string_view key) {
    // Ten digits are enough for 4294967295 and keep the 64-bit sum below from overflowing. Leading
    // zeros count towards the length, and "07" gives the same key as "7".
    if (key.empty() || key.size() > 10)
        return std::nullopt;
    uint64_t number = 0;
    for (char digit : key) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(digit - '0');
    }
    // Ten digits can still exceed 32 bits: "4294967296" gets this far and is refused here.
    if (number > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(number);
}

}  // namespace quillet::json::detail
