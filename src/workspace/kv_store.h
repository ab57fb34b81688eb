// The key-value rows of the workspace database. Values are texts; records are stored as compact
// JSON. Every write is an upsert, so a key is either absent or holds exactly one value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "workspace/workspace_state.h"

namespace quillet {

// The value stored under `key`, or nothing. Fails with the engine's message. The caller holds
// the database lock.
Result<std::optional<std::string>> kv_read(DatabaseGuard& database, std::string_view key);

// Stores `value` under `key`, replacing any earlier value. Fails with the engine's message. The
// caller holds the database lock.
Result<void> kv_write(DatabaseGuard& database, std::string_view key, std::string_view value);

}  // namespace quillet
