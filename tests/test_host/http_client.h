// A minimal HTTP/1.1 client over a loopback socket for the test host's tests: one request per
// connection, an event-stream reader, and a raw connection for requests that break the rules.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quillet::testing {

struct HttpResult {
    int status = 0;                              // 0 when the exchange failed
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

// Sends one request with "Connection: close" and reads the whole response. `headers` are sent
// as given; a Host header is added only when `headers` has none.
HttpResult http_request(uint16_t port, const std::string& method, const std::string& target,
                        const std::map<std::string, std::string>& headers = {},
                        const std::string& body = "");

// An open event stream.
class EventStream {
public:
    EventStream(uint16_t port, const std::string& target);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // The response head, once it has arrived (status line and headers).
    std::optional<std::string> head(int timeout_ms = 10000);
    // Reads until `text` has been received; returns everything received after the head.
    std::optional<std::string> read_until(const std::string& text, int timeout_ms = 10000);
    // Reads until `text` has been received `count` times (non-overlapping); returns everything
    // received after the head.
    std::optional<std::string> read_until_seen(const std::string& text, size_t count,
                                               int timeout_ms = 10000);

private:
    bool fill(int timeout_ms);
    int m_socket = -1;
    std::string m_received;
};

// A connection that sends bytes as given and reads whatever comes back.
class RawConnection {
public:
    explicit RawConnection(uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_socket >= 0; }
    bool send(const std::string& bytes);
    // Everything received until the host closed the connection, or nullopt when `timeout_ms`
    // passed without a byte or the close.
    std::optional<std::string> read_until_closed(int timeout_ms = 30000);
    // True when a byte (or the close) arrives within `timeout_ms`; consumes nothing.
    bool readable_within(int timeout_ms);
    // Closes the connection from this side.
    void close();

private:
    int m_socket = -1;
};

}  // namespace quillet::testing
