// Project documents for the assistant's context: the overview, a read-me, or any document a chat
// names. Each read applies the inspector's ignore and privacy rules to every component of the
// path and withholds a file that holds a private key, so chat never carries what a scan would
// keep out. Reads are capped at 32 KiB of text and 512 KiB of ignore files, and never block.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "workspace/workspace_state.h"

namespace quillet {

inline constexpr size_t PROJECT_DOCUMENT_MAX_BYTES = 32768;

struct ProjectDocument {
    std::string text;        // UTF-8, a leading byte-order mark removed
    bool truncated = false;  // the file was longer than the limit; `text` is its beginning
};

// The text of `relative_path` in project `project_id`, at most min(limit, 32 KiB) bytes (cut back
// to a whole character when the file is longer). Nothing when the limit is 0, the path does not
// resolve inside the project, any component is of the wrong type, begins with ".", is private
// (is_private_path) or is ignored by the .gitignore and .ignore files of the folders on the way,
// or the text is empty or holds a private key. Fails with project_root_folder's sentence, the
// ignore rules' sentence, the system's text when a metadata read fails, or "Could not read " +
// `relative_path` as given + ": " + the reader's text (such as "Expected text"). Blocking; takes
// the database lock briefly.
Result<std::optional<ProjectDocument>> read_project_document(WorkspaceState& workspace,
                                                             std::string_view project_id,
                                                             std::string_view relative_path,
                                                             size_t limit);

// read_project_document for a root documentation file: `name` must be exactly "README",
// "README.md", "readme.md", "PROJECT.md", "README.txt" or "README.markdown" (letter case
// included), else it fails with "Select a supported root documentation file.".
Result<std::optional<ProjectDocument>> read_root_document(WorkspaceState& workspace,
                                                          std::string_view project_id,
                                                          std::string_view name, size_t limit);

}  // namespace quillet
