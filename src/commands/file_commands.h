// The project file commands of the editor that bind their arguments before the workspace's work:
// writing and creating entries, listing a folder, and the previewed file operations (reading a
// file or an image is the workspace's own body; see workspace/project_file_access.h). Each is a
// blocking body named by its command-table row; none emits an event or asks for a library scan.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "records/file_operations.h"
#include "records/identifiers.h"
#include "records/results.h"
#include "workspace/workspace_state.h"

namespace quillet::commands {

// Writes editor text; a missing or null `revision` means none was expected, `force` replaces
// whatever is there. See write_file_in_project. Blocking.
Result<FileContent> write_file(WorkspaceState& workspace, const ProjectId& project_id,
                               const ProjectPath& path, const std::string& content,
                               const std::optional<std::string>& revision, bool force);

// Creates an empty file, or one folder when `directory` is true; see create_entry_in_project.
// Blocking.
Result<void> create_entry(WorkspaceState& workspace, const ProjectId& project_id,
                          const ProjectPath& path, bool directory);

// One folder of the project with each entry's AI exclusion; see list_directory_in_project.
// Blocking.
Result<std::vector<DirectoryEntry>> list_directory(WorkspaceState& workspace,
                                                   const ProjectId& project_id,
                                                   const ProjectPath& path);

// Plans a copy, move or delete and returns it with its confirmation token; see
// preview_file_operation_in_project. Blocking.
Result<FileOperationPreview> preview_file_operation(WorkspaceState& workspace,
                                                    const ProjectId& project_id,
                                                    const FileOperationRequest& request);

// Carries out a previewed operation whose token still matches; see
// execute_file_operation_in_project. Blocking.
Result<FileOperationResult> execute_file_operation(WorkspaceState& workspace,
                                                   const ProjectId& project_id,
                                                   const FileOperationRequest& request,
                                                   const std::string& confirmation_token);

}  // namespace quillet::commands
