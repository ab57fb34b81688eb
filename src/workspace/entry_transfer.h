// The steps that carry out one file-operation item: copying a tree without following links,
// moving an entry without ever replacing what is at the target, and removing a tree. Each names
// its entries as a name inside an open folder that the caller reached inside the project (a
// ProjectEntry's folder and name), so no step goes through a path string again; failures are the
// system text or one of the sentences below. Blocking.
#pragma once

#include <string>

#include "base/result.h"

namespace quillet {

// Copies the entry `source_name` of `source_folder`, a file or a folder with everything inside it,
// to `target_name` of `target_folder`, which must not exist. Only
// content is copied, not permissions or times; each new file is flushed to disk. A link fails
// with "Symbolic links and junctions are not followed.", a FIFO, socket or device with "Special
// files are not copied.", any other failure with the system text. The first failure ends the copy
// and what was copied stays.
Result<void> copy_tree_no_links(int source_folder, const std::string& source_name,
                                int target_folder, const std::string& target_name);

// Renames the source entry to the target name only when nothing exists there (renameat2 with
// RENAME_NOREPLACE; on a file system without it, link + unlink for a file and a refusal for
// anything else), then flushes both folders. Never copies. Fails with the system text.
Result<void> move_without_replace(int source_folder, const std::string& source_name,
                                  int target_folder, const std::string& target_name);

// Deletes the entry `name` of `folder`, a file or a folder with everything inside it, permanently.
// Links inside are removed as links, never followed. Fails with the system text; what was removed
// before stays removed.
Result<void> remove_tree_no_links(int folder, const std::string& name);

}  // namespace quillet
