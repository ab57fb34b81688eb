// Loopback HTTP client for the test host's tests.
#include "test_host/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace quillet::testing {

namespace {

int connect_loopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// send() may take only part of the text: if it accepts 6000 of 10000 bytes, the next round starts
// at offset 6000 with 4000 left.
bool send_all(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would by
        // default end the whole test program.
        ssize_t count = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

std::string build_request(uint16_t port, const std::string& method, const std::string& target,
                          const std::map<std::string, std::string>& headers,
                          const std::string& body) {
    std::string request = method + " " + target + " HTTP/1.1\r\n";
    if (!headers.contains("Host"))
        request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    // "Connection: close" lets http_request() take the end of the stream as the end of the
    // response. An empty body still announces a length of 0.
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return request + body;
}

}  // namespace

HttpResult http_request(uint16_t port, const std::string& method, const std::string& target,
                        const std::map<std::string, std::string>& headers,
                        const std::string& body) {
    HttpResult result;
    int fd = connect_loopback(port);
    if (fd < 0)
        return result;
    std::string response;
    if (send_all(fd, build_request(port, method, target, headers, body))) {
        char buffer[8192];
        for (;;) {
            pollfd poll_fd{fd, POLLIN, 0};
            // The 30 seconds apply to each wait, not to the whole response. After a timeout,
            // whatever has arrived is still parsed below.
            if (poll(&poll_fd, 1, 30000) <= 0)
                break;
            ssize_t count = recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            response.append(buffer, static_cast<size_t>(count));
        }
    }
    close(fd);
    size_t head_end = response.find("\r\n\r\n");
    if (head_end == std::string::npos || response.size() < 12)
        return result;
    // "HTTP/1.1 " is nine characters, so "HTTP/1.1 404 Not Found" yields 404; the length check
    // above guarantees twelve.
    result.status = std::stoi(response.substr(9, 3));
    std::string head = response.substr(0, head_end);
    // line_start is the CRLF before a header line, hence the +2. The last header has no CRLF after
    // it within head, so next is npos, the line runs to the end and the loop stops.
    size_t line_start = head.find("\r\n");
    while (line_start != std::string::npos) {
        size_t next = head.find("\r\n", line_start + 2);
        std::string line = head.substr(
            line_start + 2, next == std::string::npos ? std::string::npos : next - line_start - 2);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Skips the colon and the one space after it. A repeated header keeps its last value.
            result.headers[name] = line.substr(colon + 2);
        }
        line_start = next;
    }
    result.body = response.substr(head_end + 4);
    return result;
}

EventStream::EventStream(uint16_t port, const std::string& target) {
    m_socket = connect_loopback(port);
    if (m_socket >= 0)
        send_all(m_socket, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(port) + "\r\nAccept: text/event-stream\r\n\r\n");
}

EventStream::~EventStream() {
    if (m_socket >= 0)
        close(m_socket);
}

// Waits once and receives at most 4096 bytes; a timeout, a close and an error all give false.
bool EventStream::fill(int timeout_ms) {
    pollfd poll_fd{m_socket, POLLIN, 0};
    if (m_socket < 0 || poll(&poll_fd, 1, timeout_ms) <= 0)
        return false;
    char buffer[4096];
    ssize_t count = recv(m_socket, buffer, sizeof buffer, 0);
    if (count <= 0)
        return false;
    m_received.append(buffer, static_cast<size_t>(count));
    return true;
}

// The timeout starts anew with each fill(), and the head stays in the buffer for later calls.
std::optional<std::string> EventStream::head(int timeout_ms) {
    while (m_received.find("\r\n\r\n") == std::string::npos) {
        if (!fill(timeout_ms))
            return std::nullopt;
    }
    return m_received.substr(0, m_received.find("\r\n\r\n"));
}

std::optional<std::string> EventStream::read_until(const std::string& text, int timeout_ms) {
    return read_until_seen(text, 1, timeout_ms);
}

// Each round searches everything after the head again, so text split across two receives is found,
// and text that arrived before the call counts too.
std::optional<std::string> EventStream::read_until_seen(const std::string& text, size_t count,
                                                        int timeout_ms) {
    for (;;) {
        size_t head_end = m_received.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            std::string after = m_received.substr(head_end + 4);
            size_t seen = 0;
            for (size_t at = after.find(text); at != std::string::npos && seen < count;
                 at = after.find(text, at + text.size()))
                ++seen;
            if (seen == count)
                return after;
        }
        if (!fill(timeout_ms))
            return std::nullopt;
    }
}

RawConnection::RawConnection(uint16_t port) : m_socket(connect_loopback(port)) {}

RawConnection::~RawConnection() {
    close();
}

bool RawConnection::send(const std::string& bytes) {
    return m_socket >= 0 && send_all(m_socket, bytes);
}

// On a timeout the bytes received so far are dropped with the nullopt.
std::optional<std::string> RawConnection::read_until_closed(int timeout_ms) {
    std::string received;
    char buffer[8192];
    for (;;) {
        pollfd poll_fd{m_socket, POLLIN, 0};
        if (m_socket < 0 || poll(&poll_fd, 1, timeout_ms) <= 0)
            return std::nullopt;
        ssize_t count = recv(m_socket, buffer, sizeof buffer, 0);
        if (count <= 0)
            return received;  // closed (or reset) by the host
        received.append(buffer, static_cast<size_t>(count));
    }
}

// poll() also reports a close by the host as readable.
bool RawConnection::readable_within(int timeout_ms) {
    pollfd poll_fd{m_socket, POLLIN, 0};
    return m_socket >= 0 && poll(&poll_fd, 1, timeout_ms) > 0;
}

void RawConnection::close() {
    if (m_socket >= 0)
        ::close(m_socket);
    // Makes a second close(), such as the destructor's, do nothing instead of closing a descriptor
    // number that may be in use again.
    m_socket = -1;
}

}  // namespace quillet::testing
