// The failure-remembering lock: a holder that unwinds by an exception, or marks the lock, leaves
// it failed for good; a normal release leaves it usable.
#include "base/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillet {
namespace {

TEST(PoisonMutex, StaysUsableAfterNormalUse) {
    PoisonMutex mutex("failed");
    for (int i = 0; i < 3; ++i) {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
    }
    EXPECT_FALSE(mutex.is_failed());
}

TEST(PoisonMutex, AnExceptionThroughTheHolderMarksItFailed) {
    PoisonMutex mutex("poisoned lock: another task failed inside");
    try {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    for (int i = 0; i < 2; ++i) {
        auto again = mutex.lock();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
    }
}

TEST(PoisonMutex, AnExceptionBeforeTheLockDoesNotMarkIt) {
    PoisonMutex mutex("failed");
    try {
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
        // Taking and releasing the lock while an exception is being handled (not unwinding).
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
    }
    EXPECT_FALSE(mutex.is_failed());
}

TEST(PoisonMutex, MarkFailedRefusesLaterHolders) {
    PoisonMutex mutex("Database lock failed. Restart the app.");
    {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
        guard->mark_failed();
    }
    auto again = mutex.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Database lock failed. Restart the app.");
}

}  // namespace
}  // namespace quillet
