// Hands work to the GTK thread. GTK and WebKit objects may only be touched there; command tasks
// and the reconciliation worker reach the window through this.
#pragma once

#include <functional>

namespace quillet::platform {

// Queues `work` to run on the GTK thread's main loop. Any thread; never runs it inline.
void post_to_gtk(std::function<void()> work);

}  // namespace quillet::platform
