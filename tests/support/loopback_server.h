// A plain HTTP/1.1 server on 127.0.0.1 for download tests: each connection's request head is
// recorded and answered by a handler that writes whatever bytes it likes (a normal reply, a
// redirect, a stream without end, a trickle) until it is done or the client has gone.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillet::testing {

// The answering side of one connection.
class LoopbackReply {
public:
    // Borrows the descriptor: `serve` opens no second one and closes it after the handler returns,
    // so a reply must not be kept beyond that call.
    explicit LoopbackReply(int fd) : m_fd(fd) {}
    // Writes all bytes; false once the client has gone.
    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a departed client into an error return; otherwise
            // SIGPIPE could end the whole test process.
            ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            // `send` may take only part of the bytes, so the loop goes on with the rest.
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }
    // A complete reply with a length.
    bool answer(int status, const std::string& headers, std::string_view body) {
        // Each line in `headers` must end with its own CRLF, because the last "\r\n" here is the
        // blank line that ends the head. An empty `headers` works too.
        return write("HTTP/1.1 " + std::to_string(status) +
                     " X\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n" + headers + "\r\n") &&
               write(body);
    }

private:
    int m_fd;
};

struct LoopbackRequest {
    std::string head;  // request line and headers
    std::string path() const {
        // For "GET /a HTTP/1.1" `start` is 4 and the next space is at 6, giving "/a". With no
        // space at all, npos + 1 wraps to 0 and the whole head comes back.
        size_t start = head.find(' ') + 1;
        return head.substr(start, head.find(' ', start) - start);
    }
};

class LoopbackServer {
public:
    using Handler = std::function<void(const LoopbackRequest&, LoopbackReply&)>;

    explicit LoopbackServer(Handler handler) : m_handler(std::move(handler)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is left at 0, so the kernel picks a free one and `getsockname` reads it back.
        // On failure no thread starts and `m_port` stays 0.
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { accept_loop(); });
    }
    ~LoopbackServer() {
        // Set before the shutdown that wakes the blocked `accept4`. The listener is closed only
        // after the join, so the acceptor never uses a descriptor number that was handed out
        // again.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        ::close(m_listener);
        std::lock_guard lock(m_mutex);
        for (std::thread& connection : m_connections)
            connection.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<LoopbackRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void accept_loop() {
        while (!m_stopping) {
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd) {
        std::string head;
        char buffer[4096];
        // The head may arrive in pieces and its blank line may straddle two reads, so the whole
        // text is searched each time. A client that closes early still reaches the handler, with
        // what it sent.
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            head.append(buffer, static_cast<size_t>(count));
        }
        LoopbackRequest request{head.substr(0, head.find("\r\n\r\n"))};
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the handler runs, so `requests()` already includes the request being
            // answered.
            m_requests.push_back(request);
        }
        LoopbackReply reply(fd);
        m_handler(request, reply);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    // Runs on each connection's own thread, possibly several at once, and must return for the
    // destructor's joins to finish.
    Handler m_handler;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<LoopbackRequest> m_requests;  // guarded
    std::vector<std::thread> m_connections;   // guarded
};

}  // namespace quillet::testing
