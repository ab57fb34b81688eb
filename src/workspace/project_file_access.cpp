// Project lookups and locks around the folder-level file operations. See project_file_access.h.
#include "workspace/project_file_access.h"

#include "base/fs_read.h"
#include "base/hash.h"
#include "workspace/atomic_write.h"
#include "workspace/directory_listing.h"
#include "workspace/project_paths.h"
#include "workspace/project_rows.h"

namespace quillet {

namespace {

// The registered folder of a project of a connected source.
Result<std::string> registered_folder(WorkspaceState& workspace, std::string_view project_id) {
    // Each call looks the project up again, so a folder string is never kept from one operation to
    // the next. TRY hands load_project's failure straight to the caller, before the path is looked
    // at.
    Project project = TRY(load_project(workspace, project_id));
    return project.path;
}

}  // namespace

// The result is a path string that holds nothing open, so the entry may change before the caller
// uses it. A caller about to read should go through open_project_entry, which keeps the containing
// folder open.
Result<std::string> resolve_project_path(WorkspaceState& workspace, std::string_view project_id,
                                         std::string_view path) {
    std::string folder = TRY(registered_folder(workspace, project_id));
    return resolve_in_project_folder(folder, path);
}

Result<ProjectEntry> open_project_entry(WorkspaceState& workspace, std::string_view project_id,
                                        std::string_view path) {
    std::string folder = TRY(registered_folder(workspace, project_id));
    return open_in_project_folder(folder, path);
}

Result<std::string> read_project_file_limited(WorkspaceState& workspace,
                                              std::string_view project_id, std::string_view path,
                                              size_t limit) {
    // The entry stays a named local because it owns the folder descriptor, which the read below
    // borrows through get().
    ProjectEntry entry = TRY(open_project_entry(workspace, project_id, path));
    return read_regular_file_limited_at(entry.folder.get(), entry.name, limit);
}

Result<std::string> check_write_target(WorkspaceState& workspace, std::string_view project_id,
                                       std::string_view path) {
    std::string folder = TRY(registered_folder(workspace, project_id));
    return check_write_target_in_project_folder(folder, path);
}

Result<FileContent> read_file(WorkspaceState& workspace, const ProjectId& project_id,
                              const ProjectPath& path) {
    std::string folder = TRY(registered_folder(workspace, project_id));
    std::string content = TRY(read_project_text(folder, path));
    // Hashes the same bytes that are returned, and must come before content is moved from on the
    // next line. Handed back as expected_revision, this value lets write_project_text detect a
    // file changed since this read.
    std::string revision = content_revision(content);
    return FileContent{with_forward_slashes(path), std::move(content), std::move(revision)};
}

Result<FileContent> write_file_in_project(WorkspaceState& workspace, std::string_view project_id,
                                          std::string_view path, std::string_view content,
                                          const std::optional<std::string>& expected_revision,
                                          Overwrite overwrite, const WriteSeams* seams) {
    // Needs neither lock nor project, so unsuitable content fails without waiting for another
    // writer: 2,097,152 bytes pass, 2,097,153 do not.
    TRY(check_editor_content(content));
    // Held until return, covering both the revision comparison and the rename. If two saves here
    // expect the same revision but carry different texts, the second finds the first's text and
    // gets a conflict.
    PoisonGuard lock = TRY(workspace.file_write_lock.lock());
    std::string folder = TRY(registered_folder(workspace, project_id));
    TRY(write_project_text(folder, path, content, expected_revision, overwrite, seams));
    // The revision comes from the content passed in, not from rereading the disk. If another
    // program changes the file right after the rename, the next save expecting this revision
    // conflicts.
    return FileContent{with_forward_slashes(path), std::string(content), content_revision(content)};
}

Result<FileContent> write_project_file_with_parents(
    WorkspaceState& workspace, std::string_view project_id, std::string_view path,
    std::string_view content, const std::optional<std::string>& expected_revision,
    const WriteSeams* seams) {
    TRY(refuse_temporary_name(path));
    std::string folder = TRY(registered_folder(workspace, project_id));
    // For "a/b/c.txt" with only "a" present, this accepts "a" and makes "a/b"; the file itself is
    // left to the write below.
    TRY(make_parent_folders(folder, path, seams));
    // Takes the file-write lock itself, so none is held around this call.
    return write_file_in_project(workspace, project_id, path, content, expected_revision,
                                 Overwrite::IfRevisionMatches, seams);
}

Result<std::string> read_image(WorkspaceState& workspace, const ProjectId& project_id,
                               const ProjectPath& path) {
    std::string folder = TRY(registered_folder(workspace, project_id));
    // The extension only admits the file; its leading bytes choose the media type, so a PNG named
    // "x.jpg" is returned as image/png. Base64 turns every 3 bytes into 4 characters, so a full 32
    // MiB image gives about 44.7 million.
    return read_project_image(folder, path);
}

Result<void> create_entry_in_project(WorkspaceState& workspace, std::string_view project_id,
                                     std::string_view path, NewEntryKind kind) {
    std::string folder = TRY(registered_folder(workspace, project_id));
    // Needs no lock because the system refuses an existing name: of two simultaneous creations,
    // one succeeds and the other fails.
    return create_project_entry(folder, path, kind);
}

Result<std::vector<DirectoryEntry>> list_directory_in_project(
    WorkspaceState& workspace, std::string_view project_id, std::string_view path,
    const AiExclusionLoader& load_exclusions) {
    std::string folder = TRY(registered_folder(workspace, project_id));
    return list_project_folder(folder, path, load_exclusions);
}

Result<FileOperationPreview> preview_file_operation_in_project(
    WorkspaceState& workspace, std::string_view project_id, const FileOperationRequest& request,
    const AiExclusionLoader& load_exclusions) {
    // Keeps text saves and executions out while the plan is made. The lock ends with this call, so
    // the folder may differ by the time the operation is executed.
    PoisonGuard lock = TRY(workspace.file_write_lock.lock());
    // The message spells out the upper bound, so a change to MAX_OPERATION_PATHS must also reach
    // this text and its twin in execute_file_operation_in_project.
    if (request.paths.empty() || request.paths.size() > MAX_OPERATION_PATHS)
        return fail("Select between 1 and 1,000 files or folders.");
    std::string folder = TRY(registered_folder(workspace, project_id));
    return plan_file_operation(folder, project_id, request, load_exclusions);
}

Result<FileOperationResult> execute_file_operation_in_project(
    WorkspaceState& workspace, std::string_view project_id, const FileOperationRequest& request,
    std::string_view confirmation_token, const AiExclusionLoader& load_exclusions,
    const ExecutionSeams* seams) {
    PoisonGuard lock = TRY(workspace.file_write_lock.lock());
    // Tested again because this request arrives on its own; nothing here relies on a preview
    // having accepted it.
    if (request.paths.empty() || request.paths.size() > MAX_OPERATION_PATHS)
        return fail("Select between 1 and 1,000 files or folders.");
    std::string folder = TRY(registered_folder(workspace, project_id));
    // The confirmation token is passed on unexamined.
    return execute_file_operation_planned(folder, project_id, request, confirmation_token,
                                          load_exclusions, seams);
}

}  // namespace quillet
