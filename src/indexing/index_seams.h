// Fault seams of the index pass. A few failures of a pass cannot be produced on a test machine
// by ordinary means (root reads every folder, a file rarely changes exactly between two reads,
// a process dies at an exact moment), so the pass reports these moments to an optional hook that
// tests install. Without a hook every checkpoint succeeds at no cost.
#pragma once

#include <functional>
#include <string_view>

#include "base/result.h"

namespace quillet {

enum class IndexCheckpoint {
    ListFolder,      // before a folder's entries are read (listed, or kept); detail: its path
    ContentRead,     // after a file's bytes were read, before its metadata is read again
    PassConnection,  // after the pass connection was opened; detail: the project id
    BeforeCommit,    // after the walk, before the project's transaction; detail: the project id
    MergeStep,       // after a merge step of a full-text index was committed and recorded;
                     // detail: the index's name
};

using IndexCheckpointHook = std::function<Result<void>(IndexCheckpoint, std::string_view)>;

// Asks the installed hook; a failure becomes the failure of the step that asked. Any thread.
Result<void> index_checkpoint(IndexCheckpoint point, std::string_view detail);

// Installs a hook until the guard goes away. Tests only; one at a time.
class ScopedIndexCheckpointHook {
public:
    explicit ScopedIndexCheckpointHook(IndexCheckpointHook hook);
    ~ScopedIndexCheckpointHook();
    ScopedIndexCheckpointHook(const ScopedIndexCheckpointHook&) = delete;
    ScopedIndexCheckpointHook& operator=(const ScopedIndexCheckpointHook&) = delete;
};

}  // namespace quillet
