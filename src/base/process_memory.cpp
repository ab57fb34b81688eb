// Bounds on the C library's memory. See process_memory.h.
#include "base/process_memory.h"

#include <malloc.h>

#include <cstdlib>

namespace quillet {

void limit_malloc_arenas() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr)
        return;
    mallopt(M_ARENA_MAX, PROCESS_MALLOC_ARENAS);
}

void release_free_memory() {
    malloc_trim(0);
}

}  // namespace quillet
