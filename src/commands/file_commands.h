// The project file commands of the editor and the image preview: reading, writing and creating
// entries, listing a folder, and the previewed file operations. Each is a blocking body named
// by its command-table row; none emits an event or asks for a library scan.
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

// The editor text of a project file with its revision; see read_file_body. Blocking.
Result<FileContent> read_file(WorkspaceState& workspace, const ProjectId& project_id,
                              const ProjectPath& path);

// A PNG or JPEG file as a data URL; see read_image_body. Blocking.
Result<std::string> read_image(WorkspaceState& workspace, const ProjectId& project_id,
                               const ProjectPath& path);

// Writes editor text; a missing or null `revision` means none was expected, `force` replaces
// whatever is there. See write_file_body. Blocking.
Result<FileContent> write_file(WorkspaceState& workspace, const ProjectId& project_id,
                               const ProjectPath& path, const std::string& content,
                               const std::optional<std::string>& revision, bool force);

// Creates an empty file, or one folder when `directory` is true; see create_entry_body.
// Blocking.
Result<void> create_entry(WorkspaceState& workspace, const ProjectId& project_id,
                          const ProjectPath& path, bool directory);

// One folder of the project with each entry's AI exclusion; see list_directory_body. Blocking.
Result<std::vector<DirectoryEntry>> list_directory(WorkspaceState& workspace,
                                                   const ProjectId& project_id,
                                                   const ProjectPath& path);

// Plans a copy, move or delete and returns it with its confirmation token; see
// preview_file_operation_body. Blocking.
Result<FileOperationPreview> preview_file_operation(WorkspaceState& workspace,
                                                    const ProjectId& project_id,
                                                    const FileOperationRequest& request);

// Carries out a previewed operation whose token still matches; see execute_file_operation_body.
// Blocking.
Result<FileOperationResult> execute_file_operation(WorkspaceState& workspace,
                                                   const ProjectId& project_id,
                                                   const FileOperationRequest& request,
                                                   const std::string& confirmation_token);

}  // namespace quillet::commands
