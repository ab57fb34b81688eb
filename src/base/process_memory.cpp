// Bounds on the C library's memory. See process_memory.h.
#include "base/process_memory.h"

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>

namespace quillet {

namespace {

// The process's minor page faults so far: each is a page it touched for the first time since
// the page was mapped or handed back.
long minor_page_faults() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return usage.ru_minflt;
}

// The count at the end of the last hand-back.
std::atomic<long> s_faults_at_release{0};

}  // namespace

void limit_malloc_arenas() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr)
        return;
    mallopt(M_ARENA_MAX, PROCESS_MALLOC_ARENAS);
}

void release_free_memory() {
    malloc_trim(0);
    s_faults_at_release.store(minor_page_faults(), std::memory_order_relaxed);
}

bool release_free_memory_if_grown() {
    if (minor_page_faults() - s_faults_at_release.load(std::memory_order_relaxed) <
        RELEASE_AFTER_PAGE_FAULTS)
        return false;
    release_free_memory();
    return true;
}

}  // namespace quillet
