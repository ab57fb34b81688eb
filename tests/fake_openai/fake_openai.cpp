// The fake endpoint: one thread accepts, one thread per connection answers one request and closes.
// A reply R is a JSON object with these optional members:
//   path            answer only a request for this path (others take the next reply without one)
//   status          200 by default
//   headers         [[name, value]...] or {name: value}; default Content-Type: application/json
//   json            sent as compact JSON;  body: sent as the given text
//   padTo           JSON padded by a "pad" member to exactly this many bytes
//   chunked         send with chunked transfer encoding
//   declaredLength  declare this Content-Length, send the body as given, then close
//   lengthless      send no length at all and close after the body
//   delayMs         wait before the head;  stallMs: wait halfway through the body
//   held            wait before the head (and any delay) until the held replies are released
#include "fake_openai/fake_openai.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>

namespace quillet::testing {

namespace {

using json = nlohmann::json;

// One connection, plain or TLS.
struct Stream {
    // Borrowed, like the SSL object: serve() opens and releases both, so a Stream has nothing to
    // clean up.
    int fd;
    // Null on a plain connection; read and write_all test it to choose between OpenSSL and the
    // bare socket.
    SSL* ssl;

    // Gives the number of bytes read, or zero or less at the end or on failure. Callers treat
    // those two alike.
    ssize_t read(char* buffer, size_t size) {
        if (ssl != nullptr)
            return SSL_read(ssl, buffer, static_cast<int>(size));
        return ::recv(fd, buffer, size, 0);
    }

    // Loops because one call may take only part of the data. False means the connection is no
    // longer usable, and send_reply then stops. MSG_NOSIGNAL makes a plain send to a client that
    // has gone return an error instead of raising SIGPIPE, which would end the test process.
    bool write_all(std::string_view data) {
        while (!data.empty()) {
            ssize_t written = ssl != nullptr
                                  ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                                  : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(written));
        }
        return true;
    }
};

std::string lower(std::string text) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 127 can have.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads one request: head up to the blank line, then a Content-Length body.
std::optional<FakeRequest> read_request(Stream& stream) {
    std::string data;
    char buffer[16384];
    size_t head_end;
    // A read may stop anywhere, even inside the blank line, so the whole buffer is searched again
    // after each one. What follows the blank line already belongs to the body.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t got = stream.read(buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        data.append(buffer, static_cast<size_t>(got));
    }
    FakeRequest request;
    std::string_view head(data.data(), head_end);
    size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    // The path lies between the first and the last space. In "GET /v1/models HTTP/1.1" these are
    // at 3 and 14, which gives the ten characters from 4 on. A line with fewer than two spaces is
    // refused.
    size_t first_space = request_line.find(' ');
    size_t second_space = request_line.rfind(' ');
    if (first_space == std::string_view::npos || second_space <= first_space)
        return std::nullopt;
    request.method = std::string(request_line.substr(0, first_space));
    request.path =
        std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    size_t content_length = 0;
    // Without a line break in the head there are no headers, and starting at its end skips the
    // loop.
    size_t position = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (position < head.size()) {
        size_t end = head.find("\r\n", position);
        if (end == std::string_view::npos)
            end = head.size();
        std::string_view line = head.substr(position, end - position);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string name(line.substr(0, colon));
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            // Header names are compared without regard to case, but recorded below as the client
            // spelled them.
            if (lower(name) == "content-length")
                content_length = std::stoul(std::string(value));
            request.headers.emplace_back(name, std::string(value));
        }
        position = end + 2;
    }
    // The read that completed the head may have brought part of the body along, so only the
    // remainder is awaited.
    request.body = data.substr(head_end + 4);
    while (request.body.size() < content_length) {
        ssize_t got = stream.read(buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        request.body.append(buffer, static_cast<size_t>(got));
    }
    // Drops bytes beyond the declared length. A request without Content-Length therefore gets an
    // empty body, whatever followed its head.
    request.body.resize(content_length);
    return request;
}

// A status not listed still gives a well-formed status line: 429 becomes "HTTP/1.1 429 Status".
std::string reason_of(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Measures the JSON with an empty "pad" first, then fills the gap with one-byte characters that
// need no escaping. {"a":1} is 7 bytes and 16 with the empty pad, so a size of 20 adds four x. A
// size of 10 is too small, and the value goes out unpadded at 7 bytes. The value must be an object
// or null, since a member is added to it.
std::string padded(const json& value, size_t size) {
    std::string base = value.dump();
    json copy = value;
    copy["pad"] = "";
    std::string empty_pad = copy.dump();
    if (empty_pad.size() > size)
        return base;
    copy["pad"] = std::string(size - empty_pad.size(), 'x');
    return copy.dump();
}

// Writes the reply; returns when the connection can be closed. `pause` waits for a reply's
// delay and returns early when the fake is stopping.
void send_reply(Stream& stream, const json& reply,
                const std::function<void(const json&, const char*)>& pause) {
    auto sleep_ms = pause;
    int status = reply.value("status", 200);
    std::string body;
    // "json" wins over "body", and "padTo" counts only with "json". With neither, the body is
    // empty.
    if (reply.contains("json")) {
        body = reply.contains("padTo") ? padded(reply["json"], reply["padTo"].get<size_t>())
                                       : reply["json"].dump();
    } else if (reply.contains("body")) {
        body = reply["body"].get<std::string>();
    }
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
    // The array form can repeat a header name and keeps the given order, which an object cannot.
    // Giving "headers" at all, even empty, removes the default Content-Type.
    if (reply.contains("headers")) {
        const json& headers = reply["headers"];
        if (headers.is_object()) {
            for (const auto& [name, value] : headers.items())
                head += name + ": " + value.get<std::string>() + "\r\n";
        } else {
            for (const auto& pair : headers)
                head += pair[0].get<std::string>() + ": " + pair[1].get<std::string>() + "\r\n";
        }
    } else {
        head += "Content-Type: application/json\r\n";
    }
    // Only one way of framing the body is announced: chunked comes before a declared length, and
    // that before "lengthless". The declared length is not checked against the body, so a reply
    // can promise more or less than it sends.
    bool chunked = reply.value("chunked", false);
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (reply.contains("declaredLength"))
        head +=
            "Content-Length: " + std::to_string(reply["declaredLength"].get<uint64_t>()) + "\r\n";
    else if (!reply.value("lengthless", false))
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    // The hold comes first, so a delay starts counting only once the reply has been released.
    sleep_ms(reply, "held");
    sleep_ms(reply, "delayMs");
    if (!stream.write_all(head))
        return;
    // The body goes out in two parts so that a stall falls between them: 5 bytes are sent as 2 and
    // then 3.
    size_t half = body.size() / 2;
    auto send_part = [&](std::string_view part) {
        if (!chunked)
            return stream.write_all(part);
        constexpr size_t CHUNK = 16384;
        // An empty part writes nothing here, which is essential because a chunk of size zero would
        // end the body early. A part of 20000 bytes becomes chunks of 16384 and 3616 bytes,
        // announced in hexadecimal as 4000 and e20.
        for (size_t at = 0; at < part.size(); at += CHUNK) {
            std::string_view piece = part.substr(at, CHUNK);
            char size_line[32];
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
            if (!stream.write_all(size_line) || !stream.write_all(piece) ||
                !stream.write_all("\r\n")) {
                return false;
            }
        }
        return true;
    };
    if (!send_part(std::string_view(body).substr(0, half)))
        return;
    sleep_ms(reply, "stallMs");
    if (!send_part(std::string_view(body).substr(half)))
        return;
    // The zero chunk ends a chunked body. Other replies end by their length or by serve() closing
    // the connection.
    if (chunked)
        stream.write_all("0\r\n\r\n");
}

json default_reply(const FakeRequest& request, const std::vector<std::string>& models) {
    // The query is cut off before matching, and only the end of the path counts, so
    // "/v1/models?limit=5" gets the model list under any base path.
    std::string path = request.path.substr(0, request.path.find('?'));
    if (request.method == "GET" && path.ends_with("/models")) {
        json data = json::array();
        for (const auto& id : models)
            data.push_back({{"id", id}});
        return {{"json", {{"object", "list"}, {"data", data}}}};
    }
    if (request.method == "POST" && path.ends_with("/chat/completions")) {
        return {{"json",
                 {{"id", "fake-completion"},
                  {"object", "chat.completion"},
                  {"choices",
                   json::array({{{"index", 0},
                                 {"message", {{"role", "assistant"}, {"content", "fake reply"}}},
                                 {"finish_reason", "stop"}}})}}}};
    }
    return {{"status", 404}, {"json", {{"error", {{"message", "not found"}}}}}};
}

}  // namespace

// Each failure returns before the acceptor starts, leaving an object that serves nothing but can
// still be destroyed.
FakeOpenAi::FakeOpenAi(uint16_t port, std::optional<FakeTls> tls) {
    if (tls) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr ||
            SSL_CTX_use_certificate_chain_file(context, tls->certificate_file.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
            if (context != nullptr)
                SSL_CTX_free(context);
            return;
        }
        // Stored only once certificate and key have both loaded; from then on its presence makes
        // origin() say https and serve() do a handshake.
        m_tls_context = context;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    // Port 0 lets the system pick a free port, so the real number is read back from the socket
    // after binding.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 256) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    m_listener = fd;
    m_port = ntohs(address.sin_port);
    // Started last, because the new thread uses the listener at once.
    m_acceptor = std::thread([this] { accept_loop(); });
}

FakeOpenAi::~FakeOpenAi() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that a thread in pause() cannot check the flag, miss the
        // notification and then sleep on.
        m_stopping = true;
    }
    m_stop_signal.notify_all();
    // Wakes the acceptor out of accept4. It is joined before the connections are collected, so
    // none can be added afterwards.
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        // Unblocks threads waiting on a client. The descriptors listed are still open, because
        // serve() removes and closes each one under this same lock.
        for (int fd : m_open_connections)
            ::shutdown(fd, SHUT_RDWR);
        connections.swap(m_connections);
    }
    // Joined without the lock, since every serve() needs it to finish.
    for (auto& connection : connections)
        connection.join();
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_tls_context != nullptr)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_tls_context));
}

std::string FakeOpenAi::origin() const {
    return std::string(m_tls_context != nullptr ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(m_port);
}

// Adds to the end of the queue; answer() uses up each reply once.
void FakeOpenAi::queue(std::vector<FakeReply> replies) {
    std::lock_guard lock(m_mutex);
    for (auto& reply : replies)
        m_queue.push_back(std::move(reply));
}

std::vector<FakeRequest> FakeOpenAi::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// The hook runs before the queue is consulted, and an empty result falls through to it. It is
// called with m_mutex held, so it must not call back into methods that lock it, such as queue() or
// requests().
void FakeOpenAi::set_reply_hook(std::function<std::optional<FakeReply>(const FakeRequest&)> hook) {
    std::lock_guard lock(m_mutex);
    m_reply_hook = std::move(hook);
}

// The release lasts: later held replies also pass without waiting until reset() clears the flag.
void FakeOpenAi::release_held() {
    {
        std::lock_guard lock(m_mutex);
        m_held_released = true;
    }
    m_stop_signal.notify_all();
}

// Leaves the reply hook in place and wakes nobody.
void FakeOpenAi::reset() {
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_requests.clear();
    m_models = {"fake-model"};
    m_held_released = false;
}

void FakeOpenAi::accept_loop() {
    while (!m_stopping) {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stopping)
                return;
            continue;
        }
        // Covers both containers, which the destructor reads under the same lock. Finished threads
        // stay in m_connections until they are joined there.
        std::lock_guard lock(m_mutex);
        m_open_connections.insert(fd);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeOpenAi::serve(int fd) {
    SSL* ssl = nullptr;
    if (m_tls_context != nullptr) {
        ssl = SSL_new(static_cast<SSL_CTX*>(m_tls_context));
        SSL_set_fd(ssl, fd);
        // After a failed handshake ssl is null while the context is not, which the condition below
        // uses to skip the request instead of reading it as plain text.
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ssl = nullptr;
        }
    }
    Stream stream{fd, ssl};
    if (m_tls_context == nullptr || ssl != nullptr) {
        if (auto request = read_request(stream))
            answer(&stream, *request);
    }
    if (ssl != nullptr) {
        // Tells the client that the TLS stream ended on purpose, which matters for a body without
        // a length. SSL_free does not close a descriptor set with SSL_set_fd, so that is done
        // separately below.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    std::lock_guard lock(m_mutex);
    // Removal and close share one lock, so the destructor cannot shut down a number the system has
    // already given to another socket.
    m_open_connections.erase(fd);
    ::close(fd);
}

void FakeOpenAi::answer(void* stream_pointer, const FakeRequest& request) {
    Stream& stream = *static_cast<Stream*>(stream_pointer);
    std::string path = request.path.substr(0, request.path.find('?'));
    // Control requests let another process steer the fake over HTTP. They are neither recorded nor
    // matched against the queue.
    if (path.starts_with("/__fake/")) {
        json reply = {{"json", {{"ok", true}}}};
        std::lock_guard lock(m_mutex);
        // Malformed JSON does not throw but yields a value that is no object, so "replies" and
        // "models" then answer 404. The other controls ignore the body.
        json body = json::parse(request.body, nullptr, false);
        if (path == "/__fake/replies" && body.is_object()) {
            for (auto& item : body["replies"])
                m_queue.push_back(item);
        } else if (path == "/__fake/requests") {
            json list = json::array();
            for (const auto& recorded : m_requests) {
                json headers = json::array();
                for (const auto& [name, value] : recorded.headers)
                    headers.push_back({name, value});
                list.push_back({{"method", recorded.method},
                                {"path", recorded.path},
                                {"headers", headers},
                                {"body", recorded.body}});
            }
            reply = {{"json", {{"requests", list}}}};
        } else if (path == "/__fake/reset") {
            // Repeats the steps of reset(), which would try to take the lock already held here. A
            // change to one belongs in both.
            m_queue.clear();
            m_requests.clear();
            m_models = {"fake-model"};
            m_held_released = false;
        } else if (path == "/__fake/release") {
            m_held_released = true;
            m_stop_signal.notify_all();
        } else if (path == "/__fake/models" && body.is_object()) {
            m_models = body["ids"].get<std::vector<std::string>>();
        } else {
            reply = {{"status", 404}, {"json", {{"error", {{"message", "unknown control"}}}}}};
        }
        // The lock is still held while this is sent. That works because control replies carry no
        // "held", "delayMs" or "stallMs", so pause() returns before it locks.
        send_reply(stream, reply, [this](const json& r, const char* key) { pause(r, key); });
        return;
    }
    json reply;
    {
        // Recording and choosing happen under one lock, so simultaneous requests take different
        // replies. It is released before sending, which may wait long and needs the lock in
        // pause().
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        std::optional<json> hooked = m_reply_hook ? m_reply_hook(request) : std::nullopt;
        if (hooked) {
            reply = std::move(*hooked);
        } else {
            // A reply bound to this path goes first, even when one without a path was queued
            // earlier. The comparison uses the path without its query, so a scripted path must
            // leave the query out.
            auto matching = std::find_if(m_queue.begin(), m_queue.end(), [&](const json& item) {
                return item.contains("path") && item["path"] == path;
            });
            if (matching == m_queue.end()) {
                matching = std::find_if(m_queue.begin(), m_queue.end(),
                                        [](const json& item) { return !item.contains("path"); });
            }
            if (matching != m_queue.end()) {
                reply = std::move(*matching);
                m_queue.erase(matching);
            } else {
                reply = default_reply(request, m_models);
            }
        }
    }
    send_reply(stream, reply, [this](const json& r, const char* key) { pause(r, key); });
}

// Must be called without m_mutex when the reply has the key. Waiting gives the lock up, so other
// connections carry on.
void FakeOpenAi::pause(const nlohmann::json& reply, const char* key) {
    if (!reply.contains(key))
        return;
    std::unique_lock lock(m_mutex);
    if (std::string_view(key) == "held") {
        // "held": false counts as not held.
        if (reply[key] == true)
            m_stop_signal.wait(lock, [this] { return m_stopping.load() || m_held_released; });
        return;
    }
    // A release also wakes this wait, but the condition looks only at stopping, so the delay runs
    // its full time.
    m_stop_signal.wait_for(lock, std::chrono::milliseconds(reply[key].get<int64_t>()),
                           [this] { return m_stopping.load(); });
}

}  // namespace quillet::testing
