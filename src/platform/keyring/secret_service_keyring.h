// The Secret Service keyring of the user's session (libsecret), behind the Keyring interface of
// ai/keyring.h. It lives in platform code because it is the one keyring that needs GLib; the
// desktop program installs it at start-up, and the test host does when asked to.
#pragma once

#include <memory>

#include "ai/keyring.h"

namespace quillet::platform {

// A new Secret Service keyring; connecting happens on each call, not here. Without a session bus
// or a running Secret Service every operation fails with "the Secret Service is not available in
// this session (<GLib's text>)" or GLib's own text; presence() is then Absent when there is no
// session bus or nothing owns or can start the service on it. Thread-safe; every call blocks, so
// call it from the blocking pool.
std::unique_ptr<Keyring> make_secret_service_keyring();

}  // namespace quillet::platform
