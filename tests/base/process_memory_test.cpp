// Handing free memory back: the frequent caller's hand-back happens only after the process
// touched enough pages anew since the last one.
#include "base/process_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace quillet {
namespace {

TEST(ReleaseFreeMemory, OnlyOncePagesWereTouchedSinceTheLastHandBack) {
    release_free_memory();
    EXPECT_FALSE(release_free_memory_if_grown()) << "nothing was touched since";
    {
        // Four times the pages allowed, each written once, then freed.
        constexpr size_t PAGE = 4096;
        constexpr size_t SIZE = 4 * RELEASE_AFTER_PAGE_FAULTS * PAGE;
        auto block = std::make_unique<volatile char[]>(SIZE);
        for (size_t at = 0; at < SIZE; at += PAGE)
            block[at] = 1;
    }
    EXPECT_TRUE(release_free_memory_if_grown());
    EXPECT_FALSE(release_free_memory_if_grown()) << "handed back just now";
}

}  // namespace
}  // namespace quillet
