// Waiting in tests for a state that another thread or process reaches: poll it, with a deadline
// generous enough for a busy machine, never a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

namespace quillet::testing {

// Asks `done` every 10 ms until it answers true or two minutes have passed; returns its last
// answer.
template <typename Predicate>
bool eventually(Predicate done) {
    for (int i = 0; i < 12000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace quillet::testing
