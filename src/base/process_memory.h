// Bounds on the memory the C library keeps for the process. glibc gives every thread that
// allocates under contention an arena of its own and returns little of it to the system, so a
// pool of blocking threads that each touch large buffers (an index pass, searches) grows the
// resident size by tens of megabytes per thread, and keeps it.
#pragma once

namespace quillet {

// Arenas the program allows when the environment sets no MALLOC_ARENA_MAX of its own. One: the
// threads' own caches serve most small allocations without the arena's lock, the heavy work (an
// index pass, a search) runs one at a time, and a second arena kept several megabytes of
// half-used pages resident after each pass that ran on it.
inline constexpr int PROCESS_MALLOC_ARENAS = 1;

// Limits the allocator to PROCESS_MALLOC_ARENAS arenas, unless MALLOC_ARENA_MAX is set (an
// explicit choice, kept). Call once at start-up, before any other thread starts.
void limit_malloc_arenas();

// Hands the free memory of every arena back to the system (malloc_trim). Call after work that
// freed much memory at once, such as an index pass. Any thread; takes the arena locks briefly.
void release_free_memory();

// Pages the process may touch anew before work that frees memory often (every search) hands it
// back again: 1 MB of 4 KB pages. A hand-back visits every free piece of the heap and asks the
// system to drop its pages, whether or not they were dropped before; with the search's tables
// held that takes about a millisecond, several times a fast search. Work that touched fewer pages
// since the last hand-back cannot have left more than that resident.
inline constexpr long RELEASE_AFTER_PAGE_FAULTS = 256;

// Hands free memory back as release_free_memory does once the process has touched
// RELEASE_AFTER_PAGE_FAULTS pages or more since the last hand-back (its minor page faults, all
// threads counted); true when it did.
bool release_free_memory_if_grown();

}  // namespace quillet
