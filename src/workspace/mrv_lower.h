// The SQL function mrv_lower: full Unicode lower-casing inside statements, so that names and
// folders compare without regard to case exactly as the program's own code compares them.
#pragma once

#include "base/result.h"
#include "base/sqlite.h"

namespace quillet {

// Registers mrv_lower(value) on the connection: one argument, UTF-8, deterministic. A text
// argument yields its full lower-case form (Final_Sigma included); any other type fails the
// statement with "Invalid function parameter type <Null|Integer|Real|Blob> at index 0"; text
// that is not valid UTF-8 fails with "Invalid function parameter: text is not valid UTF-8 at
// index 0". Registration fails with the engine's message.
Result<void> register_mrv_lower(sqlite::Connection& connection);

}  // namespace quillet
