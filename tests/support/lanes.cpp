#include "support/lanes.h"

#include <future>

#include <gtest/gtest.h>
#include <asio/post.hpp>

namespace quillet::testing {

void drain_lane(runtime::BlockingLane lane) {
    std::promise<void> drained;
    std::future<void> done = drained.get_future();
    asio::post(runtime::Runtime::shared().lane_executor(lane), [&drained] { drained.set_value(); });
    done.wait();
}

namespace {

// A pass or a command can leave a step in the index or search lane (the search tables are brought
// up there after a pass) that still runs when the last test ended; the process waits for those
// steps, so none outlives what it holds. A pass can post to the search lane, so the index lane
// goes first.
class LaneDrain : public ::testing::Environment {
public:
    void TearDown() override {
        drain_lane(runtime::BlockingLane::Index);
        drain_lane(runtime::BlockingLane::Search);
    }
};

[[maybe_unused]] ::testing::Environment* const lane_drain =
    ::testing::AddGlobalTestEnvironment(new LaneDrain);

}  // namespace

}  // namespace quillet::testing
