#pragma once

#include "runtime/runtime.h"

namespace quillet::testing {

// Waits until every step posted to `lane` so far has run.
void drain_lane(runtime::BlockingLane lane);

}  // namespace quillet::testing
