// The AI file store: the AI folder and the lock that its users hold while they read and rewrite
// files there (preferences.json), so that read-modify-write sequences never interleave. A task
// that fails while holding the lock marks it failed, and later users are refused instead of
// working on a half-written state. Start-up does not create the folder.
#pragma once

#include <string>
#include <utility>

#include "base/poison_mutex.h"

namespace quillet {

struct AiStore {
    explicit AiStore(std::string folder) : dir(std::move(folder)) {}
    const std::string dir;  // always a folder named "ai"; immutable, read without a lock
    // Guards the files in dir, no data of its own; a leaf lock, taken only on the blocking pool.
    PoisonMutex lock;
};

}  // namespace quillet
