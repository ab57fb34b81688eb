// Connections of the test host: read a bounded head within its time, check Host, Origin and
// token, read the body as it arrives, route the request; close idle and stalled connections.
#include "test_host/http_server.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>

#include "app/assets.h"
#include "base/json_codec.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "commands/invocation.h"
#include "runtime/runtime.h"
#include "test_host/http_message.h"

namespace quillet::test_host {

namespace {

using asio::ip::tcp;

constexpr std::string_view JSON_TYPE = "application/json; charset=utf-8";
constexpr std::string_view TEXT_TYPE = "text/plain; charset=utf-8";

std::string ipc_body(const commands::CommandReply& reply) {
    std::string body = reply.ok() ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
    if (reply.ok())
        body += reply.text;
    else
        json::append_quoted(body, reply.text);
    body += "}";
    return body;
}

}  // namespace

struct HttpServer::Connection : std::enable_shared_from_this<Connection> {
    Connection(HttpServer& owner, tcp::socket client)
        : server(owner), socket(std::move(client)), deadline(owner.m_context) {}

    HttpServer& server;
    tcp::socket socket;
    std::string buffer;  // received bytes not yet taken by a request
    // When the current phase (head, idle wait, body, reply) must end; the watchdog closes the
    // socket when it passes, which ends the pending read or write.
    asio::steady_timer deadline;
    bool finished = false;
    bool client_gone = false;  // an event stream's client closed its side

    // The origin the host serves, which is also the only accepted Origin header.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server.m_port); }

    bool has_token(const HttpRequest& request) const {
        if (const std::string* header = request.header("x-quillet-token"))
            return constant_time_equal(*header, server.m_token);
        if (request.method == "GET") {
            if (auto token = query_parameter(request.query, "token"))
                return constant_time_equal(*token, server.m_token);
        }
        return false;
    }

    void limit(std::chrono::milliseconds time) { deadline.expires_after(time); }
    void no_limit() { deadline.expires_at(asio::steady_timer::time_point::max()); }

    void close() {
        asio::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    asio::awaitable<void> watch() {
        while (!finished) {
            asio::error_code ignored;
            co_await deadline.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            if (!finished && deadline.expiry() <= std::chrono::steady_clock::now()) {
                close();
                co_return;
            }
        }
    }

    asio::awaitable<void> run() {
        std::shared_ptr<Connection> self = shared_from_this();
        limit(server.m_limits.head_time);
        asio::co_spawn(
            socket.get_executor(), [self]() -> asio::awaitable<void> { co_await self->watch(); },
            asio::detached);
        co_await serve();
        finished = true;
        deadline.cancel();
    }

    // Writes all of text; a client that stops reading for the idle time is dropped.
    asio::awaitable<bool> write(std::string text) {
        limit(server.m_limits.idle_time);
        asio::error_code error;
        co_await asio::async_write(socket, asio::buffer(text),
                                   asio::redirect_error(asio::use_awaitable, error));
        co_return !error;
    }

    asio::awaitable<void> serve() {
        for (bool first_request = true;; first_request = false) {
            asio::error_code error;
            if (!first_request) {
                if (buffer.empty()) {
                    // Between requests: wait for the first byte of the next one.
                    limit(server.m_limits.idle_time);
                    co_await asio::async_read(socket, asio::dynamic_buffer(buffer, MAX_HEAD_BYTES),
                                              asio::transfer_at_least(1),
                                              asio::redirect_error(asio::use_awaitable, error));
                    if (error)
                        co_return;
                }
                limit(server.m_limits.head_time);
            }
            size_t head_size = co_await asio::async_read_until(
                socket, asio::dynamic_buffer(buffer, MAX_HEAD_BYTES), "\r\n\r\n",
                asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                if (error == asio::error::not_found) {
                    std::string refusal =
                        http_response(431, TEXT_TYPE, "request head too large", true);
                    co_await write(std::move(refusal));
                }
                co_return;
            }
            auto parsed = parse_request_head(std::string_view(buffer).substr(0, head_size - 4));
            buffer.erase(0, head_size);
            if (!parsed) {
                std::string refusal =
                    http_response(parsed.error().status, TEXT_TYPE, parsed.error().message, true);
                co_await write(std::move(refusal));
                co_return;
            }
            HttpRequest request = std::move(parsed).value();
            // Host, Origin and token are checked before a byte of the body is read, so a
            // refused client costs no more than its head. Its body is never read: close.
            if (std::optional<std::string> refusal = refuse(request)) {
                co_await write(std::move(*refusal));
                co_return;
            }
            if (!co_await read_body(request))
                co_return;

            no_limit();
            std::optional<std::string> response = co_await route(request);
            if (!response)
                co_return;  // an event stream ended
            if (!co_await write(std::move(*response)) || !request.keep_alive)
                co_return;
        }
    }

    // Takes the body from what was already received and reads the rest as it arrives, growing
    // the text with the bytes actually received: a declared length reserves nothing.
    asio::awaitable<bool> read_body(HttpRequest& request) {
        static constexpr size_t CHUNK_BYTES = 64 * 1024;
        size_t length = request.content_length;
        size_t buffered = std::min(buffer.size(), length);
        request.body = buffer.substr(0, buffered);
        buffer.erase(0, buffered);
        while (request.body.size() < length) {
            limit(server.m_limits.idle_time);
            size_t had = request.body.size();
            request.body.resize(had + std::min(CHUNK_BYTES, length - had));
            asio::error_code error;
            size_t count = co_await socket.async_read_some(
                asio::buffer(request.body.data() + had, request.body.size() - had),
                asio::redirect_error(asio::use_awaitable, error));
            request.body.resize(had + count);
            if (error)
                co_return false;
        }
        co_return true;
    }

    // The refusal of a request that may not be served at all: a foreign Host or Origin, or a
    // protected path without the token. Each closes the connection.
    std::optional<std::string> refuse(HttpRequest& request) const {
        auto refused = [&](std::string_view reason) {
            request.keep_alive = false;
            return http_response(403, TEXT_TYPE, reason, true);
        };
        const std::string* host = request.header("host");
        std::string expected_host = "127.0.0.1:" + std::to_string(server.m_port);
        if (host == nullptr || *host != expected_host)
            return refused("host not allowed");
        const std::string* origin_header = request.header("origin");
        if (origin_header != nullptr && *origin_header != origin())
            return refused("origin not allowed");
        bool protected_path =
            request.path.starts_with("/__ipc/") || request.path.starts_with("/__test/");
        if (protected_path && !has_token(request))
            return refused("missing or wrong token");
        return std::nullopt;
    }

    std::string answer(int status, std::string_view type, std::string_view body,
                       const HttpRequest& request) {
        return http_response(status, type, body, !request.keep_alive);
    }

    // Answers a request that passed the checks of refuse(); nothing when it became an event
    // stream that has now ended.
    asio::awaitable<std::optional<std::string>> route(HttpRequest& request) {
        bool protected_path =
            request.path.starts_with("/__ipc/") || request.path.starts_with("/__test/");
        if (!protected_path)
            co_return serve_front_end(request);

        if (request.path == "/__ipc/events") {
            if (request.method != "GET")
                co_return answer(405, TEXT_TYPE, "use GET", request);
            co_await stream_events();
            co_return std::nullopt;
        }
        if (request.path.starts_with("/__ipc/")) {
            if (request.method != "POST")
                co_return answer(405, TEXT_TYPE, "use POST", request);
            std::string body = co_await call_command(request);
            co_return answer(200, JSON_TYPE, body, request);
        }
        if (request.path == "/__test/dialogs") {
            if (request.method != "POST")
                co_return answer(405, TEXT_TYPE, "use POST", request);
            co_return queue_dialog_answers(request);
        }
        if (request.path == "/__test/emit") {
            if (request.method != "POST")
                co_return answer(405, TEXT_TYPE, "use POST", request);
            co_return emit_event(request);
        }
        if (request.path == "/__test/log") {
            if (request.method != "GET")
                co_return answer(405, TEXT_TYPE, "use GET", request);
            co_return answer(200, JSON_TYPE, server.m_app.log_json(), request);
        }
        co_return answer(404, TEXT_TYPE, "not found", request);
    }

    asio::awaitable<std::string> call_command(const HttpRequest& request) {
        std::string command = request.path.substr(std::string_view("/__ipc/").size());
        json::JsonValue arguments = json::JsonValue::object();
        if (!request.body.empty()) {
            // Bytes that are not JSON reach the command as a non-object, which its first
            // argument read refuses.
            Result<json::JsonValue> parsed = json::parse_json(request.body);
            arguments = parsed ? std::move(parsed).value() : json::JsonValue::null();
        }
        auto handoff = std::make_shared<runtime::detail::Handoff<commands::CommandReply>>();
        commands::Invocation invocation{
            command, std::move(arguments), server.m_app.window(runtime::MAIN_WINDOW_LABEL),
            [handoff](commands::CommandReply reply) { handoff->deliver(std::move(reply)); }};
        if (!server.m_dispatch(server.m_environment, std::move(invocation)))
            // The name is echoed into a JSON reply, which must stay UTF-8 whatever the path held.
            co_return ipc_body(commands::CommandReply::failure(
                commands::command_not_found_error(utf8_lossy(command))));
        std::optional<commands::CommandReply> reply = co_await handoff->wait();
        if (!reply)
            co_return ipc_body(commands::CommandReply::failure(
                std::string(runtime::BACKGROUND_TASK_FAILED) + "the task was aborted"));
        co_return ipc_body(*reply);
    }

    // The embedded front end, answered as the desktop program answers its own scheme: the same
    // path resolution, content types and, for pages, the content-security policy.
    std::string serve_front_end(const HttpRequest& request) {
        if (request.method != "GET")
            return answer(405, TEXT_TYPE, "use GET", request);
        Result<app::ServedAsset> served =
            app::serve_asset(app::embedded_asset_table(), request.path);
        if (!served) {
            int status = served.error().starts_with("Not found: ") ? 404 : 500;
            return answer(status, TEXT_TYPE, served.error(), request);
        }
        std::string headers;
        if (served->is_html)
            headers =
                "Content-Security-Policy: " + std::string(app::CONTENT_SECURITY_POLICY) + "\r\n";
        return http_response(200, served->content_type, served->body, !request.keep_alive, headers);
    }

    std::string queue_dialog_answers(const HttpRequest& request) {
        Result<json::JsonValue> parsed = json::parse_json(request.body);
        const json::JsonValue* answers = json::member(parsed ? &*parsed : nullptr, "answers");
        if (answers == nullptr || !answers->is_array()) {
            return answer(400, JSON_TYPE,
                          "{\"ok\":false,\"error\":\"expected {\\\"answers\\\":[…]}\"}", request);
        }
        server.m_app.scripted_dialogs().queue(answers->items());
        return answer(200, JSON_TYPE, "{\"ok\":true,\"value\":null}", request);
    }

    // Sends {"event":<name>,"payload":<any JSON>} as a back-end event, so that tests can drive
    // the front end's reactions and check the stream.
    std::string emit_event(const HttpRequest& request) {
        Result<json::JsonValue> parsed = json::parse_json(request.body);
        const json::JsonValue* body = parsed ? &*parsed : nullptr;
        const std::string* event = json::string_member(body, "event");
        if (event == nullptr || event->empty() ||
            event->find_first_of("\r\n") != std::string::npos) {
            return answer(
                400, JSON_TYPE,
                "{\"ok\":false,\"error\":\"expected {\\\"event\\\":name,\\\"payload\\\":value}\"}",
                request);
        }
        const json::JsonValue* payload = json::member(body, "payload");
        server.m_app.emit(*event, payload == nullptr ? "null" : json::write_json(*payload));
        return answer(200, JSON_TYPE, "{\"ok\":true,\"value\":null}", request);
    }

    asio::awaitable<void> stream_events() {
        std::shared_ptr<EventSubscriber> subscriber = server.m_app.subscribe();
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\n: connected\n\n";
        if (!co_await write(std::move(head)))
            co_return;
        // The client sends nothing more; a read ends only when it goes away. Without this the
        // stream, and its connection slot, would last until the next event failed to write.
        std::shared_ptr<Connection> self = shared_from_this();
        asio::co_spawn(
            socket.get_executor(),
            [self, subscriber]() -> asio::awaitable<void> {
                char discarded[512];
                asio::error_code error;
                while (!error) {
                    co_await self->socket.async_read_some(
                        asio::buffer(discarded), asio::redirect_error(asio::use_awaitable, error));
                }
                self->client_gone = true;
                subscriber->wake.cancel();
            },
            asio::detached);
        for (;;) {
            no_limit();
            if (client_gone)
                co_return;
            std::string blocks;
            {
                std::lock_guard lock(subscriber->mutex);
                while (!subscriber->pending.empty()) {
                    blocks += subscriber->pending.front();
                    subscriber->pending.pop_front();
                }
            }
            if (!blocks.empty()) {
                if (!co_await write(std::move(blocks)))
                    co_return;
                continue;
            }
            asio::error_code ignored;
            co_await subscriber->wake.async_wait(
                asio::redirect_error(asio::use_awaitable, ignored));
        }
    }
};

HttpServer::HttpServer(asio::io_context& context, HostApp& app,
                       commands::CommandEnvironment environment, Dispatcher dispatch,
                       std::string token, ServerLimits limits)
    : m_context(context),
      m_app(app),
      m_environment(std::move(environment)),
      m_dispatch(std::move(dispatch)),
      m_token(std::move(token)),
      m_limits(limits),
      m_acceptor(context),
      m_connection_closed(context, asio::steady_timer::time_point::max()) {}

Result<uint16_t> HttpServer::listen(uint16_t port) {
    asio::error_code error;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    auto failed = [&] {
        return fail("Cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error.message() +
                    " (os error " + std::to_string(error.value()) + ")");
    };
    if (m_acceptor.open(endpoint.protocol(), error); error)
        return failed();
    if (m_acceptor.bind(endpoint, error); error)
        return failed();
    if (m_acceptor.listen(asio::socket_base::max_listen_connections, error); error)
        return failed();
    m_port = m_acceptor.local_endpoint().port();

    asio::co_spawn(
        m_context,
        [this]() -> asio::awaitable<void> {
            for (;;) {
                // At the cap, leave new clients in the listen queue until a connection closes.
                while (m_open_connections >= m_limits.max_connections) {
                    asio::error_code ignored;
                    co_await m_connection_closed.async_wait(
                        asio::redirect_error(asio::use_awaitable, ignored));
                }
                asio::error_code accept_error;
                tcp::socket socket = co_await m_acceptor.async_accept(
                    asio::redirect_error(asio::use_awaitable, accept_error));
                if (accept_error == asio::error::operation_aborted)
                    co_return;
                if (accept_error) {
                    // Out of descriptors or a similar passing shortage: wait a little instead of
                    // spinning on the same failure.
                    asio::steady_timer pause(m_context, std::chrono::milliseconds(50));
                    asio::error_code ignored;
                    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                    continue;
                }
                ++m_open_connections;
                auto connection = std::make_shared<Connection>(*this, std::move(socket));
                asio::co_spawn(
                    m_context,
                    [connection]() -> asio::awaitable<void> { co_await connection->run(); },
                    [this, connection](std::exception_ptr) {
                        connection->close();
                        --m_open_connections;
                        m_connection_closed.cancel();
                    });
            }
        },
        asio::detached);
    return m_port;
}

}  // namespace quillet::test_host
