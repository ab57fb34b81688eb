// Copy, move and delete of project entries in two steps. Planning validates the selection and the
// destination, counts every entry the operation touches (size and last-write time included), finds
// protected entries that would lose their protection, and hashes all of it into a confirmation
// token. Execution plans again, acts only when the token is unchanged, and carries out the items
// in order, stopping at the first failure. Nothing is kept between the two steps.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/file_operations.h"
#include "workspace/ai_exclusion_check.h"

namespace quillet {

inline constexpr size_t MAX_OPERATION_PATHS = 1'000;
inline constexpr size_t MAX_COUNTED_ENTRIES = 100'000;

// Appends the entry `path` of the project at canonical `root` and, for a folder, everything inside
// it (depth first, children in ascending byte order of their names) to `entries`. Fails with "This
// operation exceeds 100,000 entries. Use the file manager for this folder.", "Cannot operate on " +
// path + ": symbolic links, junctions and special files are not followed. Use the file manager to
// manage them.", "A file name is not valid Unicode. Use the file manager for this folder.", the
// name rule's sentence, the time conversion's sentence for a time before 1970, or the system text.
// Blocking.
Result<void> count_entries_limited(const std::string& root, std::string_view path,
                                   std::vector<CountedEntry>& entries);

// Plans `request` for the project registered at `registered_folder` without changing anything and
// returns the preview with its confirmation token. `project_id` is part of the token. Fails with
// "Select between 1 and 1,000 files or folders.", "Choose a destination folder.", "The destination
// must be a folder.", "Cannot place X inside itself or one of its subfolders.", "X is already in
// this folder. Choose another destination.", RESERVED_TEMPORARY_NAME (workspace/atomic_write.h)
// for a copy or move whose target path has a temporary name, "X already exists. Nothing was
// changed. Choose another folder or rename the existing item first.", the path and counting
// sentences, or the failure of `load_exclusions` or of a classification. Call with the file-write
// lock held. Blocking.
Result<FileOperationPreview> plan_file_operation(std::string_view registered_folder,
                                                 std::string_view project_id,
                                                 const FileOperationRequest& request,
                                                 const AiExclusionLoader& load_exclusions);

// Test seam: called before each item is carried out, with its index. Never set in the program.
struct ExecutionSeams {
    std::function<void(size_t item_index)> before_item;
};

// Plans again, refuses with "The selected items or exclusion rules changed. Review the operation
// again before continuing." unless the new token equals `confirmation_token`, then carries out the
// items in order. An item's failure does not fail the call: the result lists the completed items
// and the sentence "Could not <verb> <source>: <failure>. <n> item(s) completed. Refresh the folder
// before retrying; a failed folder operation may have partially completed.". An entry that appears
// at a target is never overwritten. Call with the file-write lock held. Blocking.
Result<FileOperationResult> execute_file_operation_planned(std::string_view registered_folder,
                                                           std::string_view project_id,
                                                           const FileOperationRequest& request,
                                                           std::string_view confirmation_token,
                                                           const AiExclusionLoader& load_exclusions,
                                                           const ExecutionSeams* seams = nullptr);

}  // namespace quillet
