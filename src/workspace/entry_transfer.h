// The steps that carry out one file-operation item: copying a tree without following links,
// moving an entry without ever replacing what is at the target, and removing a tree. Each acts on
// locations that the caller has already resolved inside the project; failures are the system text
// or one of the sentences below. Blocking.
#pragma once

#include <string>

#include "base/result.h"

namespace quillet {

// Copies a file or a folder with everything inside it to `target`, which must not exist. Only
// content is copied, not permissions or times; each new file is flushed to disk. A link fails
// with "Symbolic links and junctions are not followed.", a FIFO, socket or device with "Special
// files are not copied.", any other failure with the system text. The first failure ends the copy
// and what was copied stays.
Result<void> copy_tree_no_links(const std::string& source, const std::string& target);

// Renames `source` to `target` only when nothing exists at `target` (renameat2 with
// RENAME_NOREPLACE; on a file system without it, link + unlink for a file and a refusal for
// anything else). Never copies. Fails with the system text.
Result<void> move_without_replace(const std::string& source, const std::string& target);

// Deletes a file, or a folder with everything inside it, permanently. Links inside are removed as
// links, never followed. Fails with the system text; what was removed before stays removed.
Result<void> remove_tree_no_links(const std::string& location);

}  // namespace quillet
