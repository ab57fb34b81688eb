// The test host's loopback HTTP server. It serves the command bridge (POST /__ipc/<command>),
// the event stream (GET /__ipc/events), the test controls (/__test/dialogs, /__test/log), all
// behind the session token, and checks Host and Origin on every request so that no other page
// or host name can reach it. Runs on one thread, the host's dispatching thread. A request's head
// is checked before its body is read, and time and connection limits keep slow or silent clients
// from holding the host's memory and descriptors.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "commands/invocation.h"
#include "test_host/host_app.h"

namespace quillet::test_host {

using Dispatcher = std::function<bool(const commands::CommandEnvironment&, commands::Invocation&&)>;

// How long a client may take and how many may be connected. The defaults suit browser tests;
// tests of the limits themselves set short ones.
struct ServerLimits {
    // From a connection's acceptance, or from the first byte of a later request on it, to the
    // end of the request's head. A connection that misses it is closed without a reply.
    std::chrono::milliseconds head_time{10'000};
    // How long a kept-alive connection may wait for its next request, and the longest pause
    // while a request body arrives. Event streams have no idle limit.
    std::chrono::milliseconds idle_time{30'000};
    // Connections served at once, event streams included. Further clients are not accepted until
    // one closes: they wait in the listen queue, so a browser's request is delayed, not refused.
    size_t max_connections = 64;
};

class HttpServer {
public:
    HttpServer(asio::io_context& context, HostApp& app, commands::CommandEnvironment environment,
               Dispatcher dispatch, std::string token, ServerLimits limits = {});

    // Binds 127.0.0.1:port (0 picks a free port) and starts accepting. Returns the bound port,
    // or "Cannot listen on 127.0.0.1:<port>: <system text>".
    Result<uint16_t> listen(uint16_t port);

    // One client connection; its coroutines run on the server's thread.
    struct Connection;

private:
    friend struct Connection;
    asio::io_context& m_context;
    HostApp& m_app;
    commands::CommandEnvironment m_environment;
    Dispatcher m_dispatch;
    std::string m_token;
    ServerLimits m_limits;
    uint16_t m_port = 0;
    asio::ip::tcp::acceptor m_acceptor;
    // Open connections, and the timer whose cancellation tells the acceptor that one closed.
    // Both touched only on the server's thread.
    size_t m_open_connections = 0;
    asio::steady_timer m_connection_closed;
};

}  // namespace quillet::test_host
