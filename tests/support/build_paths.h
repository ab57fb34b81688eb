// Where the build and the source tree are, for tests that start the built programs or read
// fixtures. Kept out of line so that only one test file carries the folder names in its
// compile line, and the other test objects stay the same across checkouts.
#pragma once

#include <string>

namespace quillet::testing {

// The build folder holding quillet, quillet-test-host, quillet-fake-agent and quillet_tests.
const std::string& build_dir();
// The checkout's top folder (tests/fixtures/... live under it).
const std::string& source_dir();

}  // namespace quillet::testing
