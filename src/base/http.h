// HTTP GET and POST on libcurl as Asio asynchronous operations. Every transfer of the process runs
// on one curl multi handle driven by a single HTTP thread, so a slow server holds no pool thread
// however long its time limit; a waiting task that is cancelled removes its transfer at once.
// Limits, the response body cap, the trusted roots, redirects and the user agent are options.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::http {

enum class Method { Get, Post };

// Whether the proxy variables of the environment (http_proxy, https_proxy, no_proxy) apply.
enum class ProxyUse { FromEnvironment, Never };

enum class FollowRedirects { No, Yes };

// Debian's bundle of the public web roots (package ca-certificates).
inline constexpr std::string_view SYSTEM_CA_FILE = "/etc/ssl/certs/ca-certificates.crt";

struct Options {
    // From the start of connecting until the last byte of the body.
    std::chrono::milliseconds total_limit{std::chrono::seconds(90)};
    std::chrono::milliseconds connect_limit{std::chrono::seconds(10)};
    // Largest accepted body; a declared larger length is refused before any body byte is read.
    uint64_t body_limit = 2'097'152;
    std::string ca_file = std::string(SYSTEM_CA_FILE);
    FollowRedirects redirects = FollowRedirects::No;
    long max_redirects = 0;
    std::optional<std::string> user_agent;  // none: no User-Agent header at all
    ProxyUse proxy = ProxyUse::FromEnvironment;
    // When set, each body chunk is handed to it on the HTTP thread, once the limit check has
    // passed for it, and the response's body stays empty; the receiver keeps what it needs.
    std::function<void(std::string_view)> body_sink;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    Method method = Method::Get;
    std::string url;
    Headers headers;   // sent as given, after the client's own "Accept: */*"
    std::string body;  // POST only
};

struct Response {
    uint16_t status = 0;
    Headers headers;  // of the final response, names as received
    std::string body;
};

enum class FailureKind {
    Setup,         // the transfer could not be prepared
    NoResponse,    // no response head arrived (connect, DNS, TLS, time limit, refused)
    BodyTooLarge,  // declared or actual body above the limit
    BodyRead,      // the head arrived but the body could not be read to its end
    Cancelled,     // the waiting task was cancelled
};

struct Failure {
    FailureKind kind = FailureKind::Setup;
    std::string detail;  // the client's own error text (empty for BodyTooLarge and Cancelled)
};

using Outcome = std::expected<Response, Failure>;

namespace detail {
// Starts the transfer on the HTTP thread; `done` runs exactly once on that thread. The returned
// function cancels the transfer (any thread, any number of times, also after it finished).
std::function<void()> start_transfer(Request request, const Options& options,
                                     std::function<void(Outcome)> done);
}  // namespace detail

// Sends the request and completes with the response or the failure. Cancelling the waiting
// operation (an Asio cancellation slot, as a task abort emits) ends the transfer at once and
// completes with FailureKind::Cancelled. Any executor.
template <typename CompletionToken = asio::use_awaitable_t<>>
auto send(Request request, Options options, CompletionToken&& token = {}) {
    return asio::async_initiate<CompletionToken, void(Outcome)>(
        [](auto handler, Request sent, Options used) {
            auto executor = asio::get_associated_executor(handler);
            auto cancellation = asio::get_associated_cancellation_slot(handler);
            auto waiting = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
            auto cancel = detail::start_transfer(
                std::move(sent), used, [waiting, executor](Outcome outcome) mutable {
                    // Completes on the waiter's executor, where its cancellation slot is used.
                    asio::post(executor, [waiting, outcome = std::move(outcome)]() mutable {
                        auto slot = asio::get_associated_cancellation_slot(**waiting);
                        if (slot.is_connected())
                            slot.clear();
                        auto completion = std::move(**waiting);
                        waiting->reset();
                        std::move(completion)(std::move(outcome));
                    });
                });
            if (cancellation.is_connected())
                cancellation.assign([cancel](asio::cancellation_type) { cancel(); });
        },
        token, std::move(request), std::move(options));
}

// The reason phrase of the IANA registry for a status code ("Not Found", "Content Too Large"),
// or "<unknown status code>" for a code without one (306 and 418 included).
std::string_view status_reason(uint16_t status);

}  // namespace quillet::http
