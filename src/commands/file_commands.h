// The project file commands of the editor and the image preview: reading, writing and creating
// entries. Each reads its arguments by key, runs its work as one blocking step and returns the
// record as JSON or the failure sentence; none emits an event or asks for a library scan.
#pragma once

#include <vector>

#include "records/file_operations.h"
#include "records/results.h"

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "base/result.h"
#include "records/results.h"
#include "runtime/app_state.h"

namespace quillet::commands {

// The editor text of a project file with its revision; see read_file_body. Command task.
asio::awaitable<Result<FileContent>> read_file(runtime::AppState& state, std::string project_id,
                                               std::string path);

// A PNG or JPEG file as a data URL; see read_image_body. Command task.
asio::awaitable<Result<std::string>> read_image(runtime::AppState& state, std::string project_id,
                                                std::string path);

// Writes editor text; a missing or null `revision` means none was expected. See
// write_file_body. Command task.
asio::awaitable<Result<FileContent>> write_file(runtime::AppState& state, std::string project_id,
                                                std::string path, std::string content,
                                                std::optional<std::string> revision, bool force);

// Creates an empty file, or one folder when `directory` is true; see create_entry_body. Command
// task.
asio::awaitable<Result<void>> create_entry(runtime::AppState& state, std::string project_id,
                                           std::string path, bool directory);

// One folder of the project with each entry's AI exclusion; see list_directory_body. Command
// task.
asio::awaitable<Result<std::vector<DirectoryEntry>>> list_directory(runtime::AppState& state,
                                                                    std::string project_id,
                                                                    std::string path);

// Plans a copy, move or delete and returns it with its confirmation token; see
// preview_file_operation_body. Command task.
asio::awaitable<Result<FileOperationPreview>> preview_file_operation(runtime::AppState& state,
                                                                     std::string project_id,
                                                                     FileOperationRequest request);

// Carries out a previewed operation whose token still matches; see execute_file_operation_body.
// Command task.
asio::awaitable<Result<FileOperationResult>> execute_file_operation(runtime::AppState& state,
                                                                    std::string project_id,
                                                                    FileOperationRequest request,
                                                                    std::string confirmation_token);

}  // namespace quillet::commands
