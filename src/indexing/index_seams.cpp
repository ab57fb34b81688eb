// The process-wide checkpoint hook of the index pass.
#include "indexing/index_seams.h"

#include <atomic>
#include <memory>

namespace quillet {

namespace {

std::atomic<IndexCheckpointHook*> g_hook{nullptr};

}  // namespace

Result<void> index_checkpoint(IndexCheckpoint point, std::string_view detail) {
    // Pairs with the release store in the guard's constructor, so a thread that sees the pointer
    // also sees the fully built hook.
    IndexCheckpointHook* hook = g_hook.load(std::memory_order_acquire);
    if (hook == nullptr)
        return {};
    return (*hook)(point, detail);
}

ScopedIndexCheckpointHook::ScopedIndexCheckpointHook(IndexCheckpointHook hook) {
    g_hook.store(new IndexCheckpointHook(std::move(hook)), std::memory_order_release);
}

ScopedIndexCheckpointHook::~ScopedIndexCheckpointHook() {
    // Null is swapped in before the hook is deleted, so checkpoints that load the pointer
    // afterwards simply succeed.
    std::unique_ptr<IndexCheckpointHook> owned(g_hook.exchange(nullptr));
}

}  // namespace quillet
