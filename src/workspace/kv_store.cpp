// The key-value rows, with the one upsert form every writer uses.
#include "workspace/kv_store.h"

namespace quillet {

Result<std::optional<std::string>> kv_read(DatabaseGuard& database, std::string_view key) {
    return database->query_text("SELECT value FROM kv WHERE key=?1", key);
}

Result<void> kv_write(DatabaseGuard& database, std::string_view key, std::string_view value) {
    return database->run(
        "INSERT INTO kv(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET "
        "value=excluded.value",
        key, value);
}

}  // namespace quillet
