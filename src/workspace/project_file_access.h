// The work of the project file commands, by project id: each looks the project up in the
// workspace (it must belong to a connected source), takes the file-write lock where writes need
// it, and runs the folder-level operation. The file-write lock always comes before the database
// lock, which load_project takes briefly. All of these block; run them on the blocking pool.
// read_file and read_image are the command table's bodies of the commands of those names; the
// other commands choose the write mode, the entry kind or the AI exclusion rules first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/file_operations.h"
#include "records/identifiers.h"
#include "records/results.h"
#include "workspace/ai_exclusion_check.h"
#include "workspace/file_operations.h"
#include "workspace/project_files.h"
#include "workspace/project_paths.h"
#include "workspace/workspace_state.h"

namespace quillet {

// The canonical location of the existing entry `path` ("" for the project folder), or
// load_project's sentence, or a sentence of resolve_in_project_folder.
Result<std::string> resolve_project_path(WorkspaceState& workspace, std::string_view project_id,
                                         std::string_view path);

// The existing entry `path` ("" for the project folder) reached by the project entry walk: the
// folder that holds it, open, and its name there; load_project's sentence, or a sentence of
// open_in_project_folder. Readers open the entry relative to that folder, so no folder on the
// way that is swapped for a link afterwards can redirect them.
Result<ProjectEntry> open_project_entry(WorkspaceState& workspace, std::string_view project_id,
                                        std::string_view path);

// At most `limit` bytes of the regular file `path`, opened through the folder the entry walk
// ended in: the sentences of open_project_entry or read_regular_file_limited. Takes no lock.
Result<std::string> read_project_file_limited(WorkspaceState& workspace,
                                              std::string_view project_id, std::string_view path,
                                              size_t limit);

// The location of a write target whose folders may be missing; see
// check_write_target_in_project_folder.
Result<std::string> check_write_target(WorkspaceState& workspace, std::string_view project_id,
                                       std::string_view path);

// The editor text of `path` with its revision; the result's path is the caller's with every "\"
// turned into "/". Sentences of read_project_text. Takes no lock.
Result<FileContent> read_file(WorkspaceState& workspace, const ProjectId& project_id,
                              const ProjectPath& path);

// Checks the content, takes file_write_lock ("poisoned lock: another task failed inside") and
// writes; see write_project_text. Returns what was written with its revision.
Result<FileContent> write_file_in_project(WorkspaceState& workspace, std::string_view project_id,
                                          std::string_view path, std::string_view content,
                                          const std::optional<std::string>& expected_revision,
                                          Overwrite overwrite, const WriteSeams* seams = nullptr);

// An approved assistant write: refuses a name of the temporary form (RESERVED_TEMPORARY_NAME)
// before anything is made, makes the missing parent folders (before the lock; they stay when the
// write fails), then write_file_in_project without force. `seams` reach both steps (tests).
Result<FileContent> write_project_file_with_parents(
    WorkspaceState& workspace, std::string_view project_id, std::string_view path,
    std::string_view content, const std::optional<std::string>& expected_revision,
    const WriteSeams* seams = nullptr);

// The image as a data URL; sentences of read_project_image. Takes no lock.
Result<std::string> read_image(WorkspaceState& workspace, const ProjectId& project_id,
                               const ProjectPath& path);

// Creates an empty file or one folder; sentences of create_project_entry. Takes no lock.
Result<void> create_entry_in_project(WorkspaceState& workspace, std::string_view project_id,
                                     std::string_view path, NewEntryKind kind);

// One folder of the project, in display order; see list_project_folder. Takes no lock of its own.
Result<std::vector<DirectoryEntry>> list_directory_in_project(
    WorkspaceState& workspace, std::string_view project_id, std::string_view path,
    const AiExclusionLoader& load_exclusions);

// Plans under file_write_lock; see plan_file_operation.
Result<FileOperationPreview> preview_file_operation_in_project(
    WorkspaceState& workspace, std::string_view project_id, const FileOperationRequest& request,
    const AiExclusionLoader& load_exclusions);

// Plans again and carries out the items, holding file_write_lock throughout; see
// execute_file_operation_planned.
Result<FileOperationResult> execute_file_operation_in_project(
    WorkspaceState& workspace, std::string_view project_id, const FileOperationRequest& request,
    std::string_view confirmation_token, const AiExclusionLoader& load_exclusions,
    const ExecutionSeams* seams = nullptr);

}  // namespace quillet
