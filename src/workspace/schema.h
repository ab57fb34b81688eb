// The workspace database's schema and its version rule. The schema is created by one script,
// only for a new file; a file from another build is either accepted as current or refused with a
// sentence that tells the user what to do, and a refused file is never written to.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "base/sqlite.h"

namespace quillet {

// The schema version this build writes and reads.
inline constexpr int64_t WORKSPACE_SCHEMA_VERSION = 1;

// The whole creation script: a comment line, then BEGIN; ... PRAGMA user_version=1; COMMIT;.
extern const std::string_view WORKSPACE_SCHEMA_SCRIPT;

// What to do with a file whose `PRAGMA user_version` reads `version`.
enum class SchemaAction {
    Create,            // 0: a new database, run the script
    Current,           // 1: nothing to do
    RewriteVersion,    // 7: accepted as current, version rewritten to 1
    RefusePrerelease,  // 2 to 6 and every negative value
    RefuseNewer,       // above 7
};

SchemaAction schema_action_for(int64_t version);

// The refusal sentence of a Refuse action; empty for the others.
std::string_view schema_refusal_text(SchemaAction action);

// Runs the creation script on a new database. Fails with "Cannot create the workspace
// database: " followed by the engine's message; the caller then closes the connection, which
// rolls the open transaction back so no partial schema remains.
Result<void> create_workspace_schema(sqlite::Connection& connection);

}  // namespace quillet
