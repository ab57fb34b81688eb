// Reading and storing the assistant access mode. See access_modes.h.
#include "assistant/access_modes.h"

#include <optional>
#include <string>

#include "base/json_codec.h"
#include "workspace/project_rows.h"

namespace quillet {

Result<AccessMode> load_assistant_access(WorkspaceState& workspace, std::string_view project_id) {
    TRY(load_project(workspace, project_id));
    std::optional<std::string> stored;
    {
        DatabaseGuard database = TRY(lock_database(workspace));
        auto statement =
            TRY(database->prepare("SELECT mode FROM assistant_access WHERE project_id=?1"));
        TRY(statement.bind(1, project_id));
        if (TRY(statement.step()))
            stored = TRY(statement.text_at(0));
    }
    if (!stored)
        return AccessMode::ReadOnly;
    // The codec's names are the stored texts; the comparison is exact, so "ReadOnly" or
    // "Write" (only a database changed outside the program can hold them) are refused.
    std::optional<AccessMode> mode = json::enum_from_name<AccessMode>(*stored);
    if (!mode)
        return fail(std::string(ASSISTANT_ACCESS_INVALID));
    return *mode;
}

Result<AccessMode> store_assistant_access(WorkspaceState& workspace, std::string_view project_id,
                                          AccessMode mode) {
    PoisonGuard assistant = TRY(lock_assistant(workspace));
    TRY(load_project(workspace, project_id));
    DatabaseGuard database = TRY(lock_database(workspace));
    TRY(
        database->run("INSERT INTO assistant_access(project_id,mode) VALUES(?1,?2) "
                      "ON CONFLICT(project_id) DO UPDATE SET mode=excluded.mode",
                      project_id, json::enum_name(mode)));
    return mode;
}

}  // namespace quillet
