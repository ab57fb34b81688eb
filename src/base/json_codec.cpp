// The non-template pieces of the record codec.
#include "base/json_codec.h"

#include <nlohmann/json.hpp>

namespace quillet::json::detail {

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
            return "floating point `" +
                   (value.as_string().empty() ? nlohmann::json(value.as_float()).dump()
                                              : value.as_string()) +
                   "`";
        case Kind::String: {
            std::string quoted;
            append_quoted(quoted, value.as_string());
            return "string " + quoted;
        }
        case Kind::Array:
            return "sequence";
        case Kind::Object:
            return "map";
    }
    return "value";
}

}  // namespace quillet::json::detail
