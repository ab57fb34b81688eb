// Key order for JSON bodies that must read and write alike whatever order they were built in:
// stored free-form configurations and request bodies sent to endpoints.
#pragma once

#include "base/json_value.h"

namespace quillet {

// The same value with every object inside it held as a map: members sorted by key (byte order),
// a repeated key keeping its last value. Arrays keep their order. Any thread.
json::JsonValue sort_json_object_keys(const json::JsonValue& value);

}  // namespace quillet
