// The inspector's grant and the approved save of PROJECT.md.
#include "inspector/overview_save.h"

#include "base/text.h"
#include "inspector/inspection_paths.h"
#include "inspector/overview_target.h"
#include "workspace/project_file_access.h"
#include "workspace/project_rows.h"

namespace quillet {

namespace {

// Keeps one grant row per project and writes PROJECT.md only while that row exists. A save takes
// the project lock, reads the grant, finds the folder, checks the target and then hands over to
// the project file writer, each step stopping the save when it fails. The content check stands
// apart: it looks at the text alone and touches neither lock nor database.
constexpr std::string_view GRANT_PRESENT =
    "SELECT EXISTS(SELECT 1 FROM inspector_write_access WHERE project_id=?1)";
constexpr std::string_view GRANT_INSERT =
    "INSERT OR IGNORE INTO inspector_write_access(project_id) VALUES(?1)";
constexpr std::string_view GRANT_DELETE = "DELETE FROM inspector_write_access WHERE project_id=?1";

// One more than MAX_DRAFT_BYTES, which leaves room for the line feed added to a draft.
constexpr size_t MAX_OVERVIEW_BYTES = 131'072;

}  // namespace

Result<bool> read_inspector_write_access(WorkspaceState& workspace, std::string_view project_id) {
    // Called only for its failure: a project that cannot be loaded is reported as such instead of
    // reading as "not granted".
    TRY(load_project(workspace, project_id));
    auto database = TRY(lock_database(workspace));
    return TRY(database->query_int64(GRANT_PRESENT, project_id)) != 0;
}

Result<bool> write_inspector_write_access(WorkspaceState& workspace, std::string_view project_id,
                                          WriteAccess access) {
    auto meta = TRY(workspace.project_meta_lock.lock());
    TRY(load_project(workspace, project_id));
    auto database = TRY(lock_database(workspace));
    TRY(database->run(access == WriteAccess::On ? GRANT_INSERT : GRANT_DELETE, project_id));
    return access == WriteAccess::On;
}

Result<void> check_overview_content(std::string_view content) {
    // Blankness is judged on the trimmed text but the size on the full text; exactly 131,072 bytes
    // still pass.
    if (trim_unicode_whitespace(content).empty() || content.size() > MAX_OVERVIEW_BYTES ||
        content.find('\0') != std::string_view::npos)
        return fail(std::string("Provide a nonempty Markdown draft under 128 KiB."));
    return {};
}

Result<FileContent> save_project_overview(WorkspaceState& workspace, std::string_view project_id,
                                          std::string_view content,
                                          const std::optional<std::string>& revision) {
    // Held until the function returns, so the grant cannot be withdrawn between its check and the
    // write. read_inspector_write_access does not take this lock itself, so calling it here does
    // not lock twice.
    auto meta = TRY(workspace.project_meta_lock.lock());
    if (!TRY(read_inspector_write_access(workspace, project_id)))
        return fail(
            std::string("Enable AI write access for this project before applying a draft."));
    std::string root = TRY(project_root_folder(workspace, project_id));
    OverviewTarget target = TRY(check_overview_target(root));
    // Present with a revision and Absent without one go on. Present without one means the file
    // appeared since the scan; Absent with one means it vanished.
    if ((target == OverviewTarget::Present) != revision.has_value())
        return fail(std::string(
            "CONFLICT: PROJECT.md changed after inspection. Inspect the project again."));
    // The test above sees only whether the file exists; passing the revision on lets the writer
    // notice a file whose text was edited.
    return write_file_in_project(workspace, project_id, OVERVIEW_FILE_NAME, content, revision,
                                 Overwrite::IfRevisionMatches);
}

}  // namespace quillet
