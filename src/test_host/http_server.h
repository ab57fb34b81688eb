// The test host's loopback HTTP server. It serves the command bridge (POST /__ipc/<command>),
// the event stream (GET /__ipc/events), the test controls (/__test/dialogs, /__test/log), all
// behind the session token, and checks Host and Origin on every request so that no other page
// or host name can reach it. Runs on one thread, the host's dispatching thread.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "commands/invocation.h"
#include "test_host/host_app.h"

namespace quillet::test_host {

using Dispatcher = std::function<bool(const commands::CommandEnvironment&, commands::Invocation&&)>;

class HttpServer {
public:
    HttpServer(asio::io_context& context, HostApp& app, commands::CommandEnvironment environment,
               Dispatcher dispatch, std::string token);

    // Binds 127.0.0.1:port (0 picks a free port) and starts accepting. Returns the bound port,
    // or "Cannot listen on 127.0.0.1:<port>: <system text>".
    Result<uint16_t> listen(uint16_t port);

    // Handles one parsed request and returns the whole response text; nothing when the
    // request became an event stream that now owns the socket. Server thread.
    struct Connection;

private:
    friend struct Connection;
    asio::io_context& m_context;
    HostApp& m_app;
    commands::CommandEnvironment m_environment;
    Dispatcher m_dispatch;
    std::string m_token;
    uint16_t m_port = 0;
    asio::ip::tcp::acceptor m_acceptor;
};

}  // namespace quillet::test_host
