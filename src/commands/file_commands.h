// The project file commands of the editor and the image preview: reading, writing and creating
// entries. Each reads its arguments by key, runs its work as one blocking step and returns the
// record as JSON or the failure sentence; none emits an event or asks for a library scan.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "base/result.h"
#include "records/results.h"

namespace quillet::commands {

// The editor text of a project file with its revision; see read_file_body. Command task.
asio::awaitable<Result<FileContent>> read_file(app::AppState& state, std::string project_id,
                                               std::string path);

// A PNG or JPEG file as a data URL; see read_image_body. Command task.
asio::awaitable<Result<std::string>> read_image(app::AppState& state, std::string project_id,
                                                std::string path);

// Writes editor text; a missing or null `revision` means none was expected. See
// write_file_body. Command task.
asio::awaitable<Result<FileContent>> write_file(app::AppState& state, std::string project_id,
                                                std::string path, std::string content,
                                                std::optional<std::string> revision, bool force);

// Creates an empty file, or one folder when `directory` is true; see create_entry_body. Command
// task.
asio::awaitable<Result<void>> create_entry(app::AppState& state, std::string project_id,
                                           std::string path, bool directory);

}  // namespace quillet::commands
