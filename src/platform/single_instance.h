// One running program per user session. The first process holds an exclusive lock on a file in
// the user's private runtime folder and listens on a local socket beside it; a later launch finds
// the lock taken, asks the running process through the socket to show its window, and ends. No
// message bus is needed, and a crashed holder releases the lock with its process.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace quillet::platform {

class SingleInstance {
public:
    enum class Role { Primary, HandedOver };

    // Takes the guard or hands over to the running instance. The folder is
    // $XDG_RUNTIME_DIR/quillet (or /tmp/quillet-<uid> when the variable is unset or relative),
    // created with mode 0700 and refused unless it is a real folder owned by this user and closed
    // to others: "The runtime folder <path> is not private to this user." Other failures carry
    // the system's text. Blocking (a hand-over waits at most a few seconds for the answer).
    static Result<std::unique_ptr<SingleInstance>> acquire(Role& role);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts answering later launches: `on_activate` runs on the GTK thread once per launch.
    // Primary only; call on the GTK thread after GTK is initialised.
    void listen(std::function<void()> on_activate);

private:
    SingleInstance(int lock_fd, int socket_fd) : m_lock_fd(lock_fd), m_socket_fd(socket_fd) {}

    int m_lock_fd = -1;
    int m_socket_fd = -1;
    unsigned m_watch = 0;
    std::function<void()> m_on_activate;
};

}  // namespace quillet::platform
