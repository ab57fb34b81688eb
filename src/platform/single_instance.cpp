// The single-instance guard; see single_instance.h. The socket carries one word, "show", and the
// running instance answers with one byte once it has asked its window to show itself.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "base/os_error.h"

namespace quillet::platform {
namespace {

// Lets the first launch keep a file lock for its whole life and turns later launches into requests
// sent to it over a local socket. acquire checks the folder, builds the address and tries the
// lock: the winner binds and listens, while a loser goes through hand_over and returns a null
// guard. A loser may arrive between the winner's lock and its socket, so hand_over retries a
// failed connect. The winner must still call listen, because connections wait in the socket's
// queue until the GTK main loop runs the watch that accepts them.
constexpr char SHOW_REQUEST[] = "show\n";
// Bounds only the retries of a failed connect; once connected, the wait for the answer has its own
// limit in poll.
constexpr auto HANDOVER_TIMEOUT = std::chrono::seconds(5);

std::string runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/quillet";
    return "/tmp/quillet-" + std::to_string(getuid());
}

Result<void> ensure_private_folder(const std::string& folder) {
    // A folder that already exists is accepted here, because the checks below judge it like a new
    // one.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("Cannot create the runtime folder " + folder + ": " + last_os_error_text());
    struct stat info{};
    // lstat does not follow a symbolic link, so a link at this path fails the S_ISDIR test even
    // when it leads to a suitable folder.
    if (lstat(folder.c_str(), &info) != 0)
        return fail("Cannot open the runtime folder " + folder + ": " + last_os_error_text());
    // One permission bit for group or others is enough to refuse: 0750 & 077 leaves 050, while
    // 0700 & 077 leaves 0.
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0)
        return fail("The runtime folder " + folder + " is not private to this user.");
    return {};
}

Result<sockaddr_un> socket_address(const std::string& folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = folder + "/instance.sock";
    // The terminating zero must fit too: with Linux's 108-byte sun_path, a path of 107 bytes
    // passes and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path)
        return fail("The runtime folder path " + folder + " is too long for a local socket.");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Asks the running instance to show its window and waits for its answer.
Result<void> hand_over(const sockaddr_un& address) {
    auto deadline = std::chrono::steady_clock::now() + HANDOVER_TIMEOUT;
    while (true) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return fail("Cannot create a local socket: " + last_os_error_text());
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            bool answered = false;
            if (write(fd, SHOW_REQUEST, sizeof SHOW_REQUEST - 1) ==
                static_cast<ssize_t>(sizeof SHOW_REQUEST - 1)) {
                pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
                char answer = 0;
                // A peer that closes without answering also wakes poll, but read then returns 0
                // instead of 1, so it does not count as an answer.
                answered = poll(&wait, 1, 5000) == 1 && read(fd, &answer, 1) == 1;
            }
            close(fd);
            if (answered)
                return {};
            return fail("Quillet is already running but did not answer.");
        }
        close(fd);
        // The running instance may still be starting and not listen yet.
        if (std::chrono::steady_clock::now() > deadline)
            return fail("Quillet is already running but did not answer.");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(Role& role) {
    std::string folder = runtime_folder();
    TRY(ensure_private_folder(folder));
    sockaddr_un address = TRY(socket_address(folder));
    std::string lock_path = folder + "/instance.lock";
    // The lock belongs to the open file description, so close-on-exec keeps a program started from
    // here from inheriting it and holding the lock after this process ends.
    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_fd < 0)
        return fail("Cannot open " + lock_path + ": " + last_os_error_text());
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may overwrite errno and the test below depends on it.
        int error = errno;
        close(lock_fd);
        if (error != EWOULDBLOCK)
            return fail("Cannot lock " + lock_path + ": " + os_error_text(error));
        TRY(hand_over(address));
        role = Role::HandedOver;
        return nullptr;
    }
    // We hold the lock, so a socket file left behind belongs to a process that has ended.
    unlink(address.sun_path);
    // Non-blocking, so that accept4 in the watch returns at once if the waiting peer has already
    // gone, instead of stalling the GTK thread.
    int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_fd < 0) {
        close(lock_fd);
        return fail("Cannot create a local socket: " + last_os_error_text());
    }
    if (bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_fd, 8) != 0) {
        std::string error = last_os_error_text();
        close(socket_fd);
        close(lock_fd);
        return fail("Cannot listen on " + std::string(address.sun_path) + ": " + error);
    }
    role = Role::Primary;
    return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, socket_fd));
}

// The watch goes first, as its callback uses this object and the socket. The lock goes last, so a
// launch that obtains it finds this socket already closed.
SingleInstance::~SingleInstance() {
    if (m_watch != 0)
        g_source_remove(m_watch);
    if (m_socket_fd >= 0)
        close(m_socket_fd);
    if (m_lock_fd >= 0)
        close(m_lock_fd);
}

void SingleInstance::listen(std::function<void()> on_activate) {
    m_on_activate = std::move(on_activate);
    m_watch = g_unix_fd_add(
        m_socket_fd, G_IO_IN,
        [](int fd, GIOCondition, gpointer data) -> gboolean {
            auto* self = static_cast<SingleInstance*>(data);
            int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                return G_SOURCE_CONTINUE;
            // The folder is private, but check the peer anyway: only this user may ask.
            ucred credentials{};
            socklen_t length = sizeof credentials;
            bool same_user =
                getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                credentials.uid == getuid();
            pollfd wait{.fd = peer, .events = POLLIN, .revents = 0};
            char request[16] = {};
            // The user check comes first, so another user's peer costs no wait; otherwise the GTK
            // thread is held for up to a second. Reading at most 15 of the 16 zeroed bytes keeps
            // the text terminated for strncmp.
            bool asked = same_user && poll(&wait, 1, 1000) == 1 &&
                         read(peer, request, sizeof request - 1) > 0 &&
                         std::strncmp(request, SHOW_REQUEST, sizeof SHOW_REQUEST - 1) == 0;
            if (asked) {
                self->m_on_activate();
                char answer = 'k';
                (void)!write(peer, &answer, 1);
            }
            close(peer);
            return G_SOURCE_CONTINUE;
        },
        this);
}

}  // namespace quillet::platform
