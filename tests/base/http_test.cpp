/*
 * Drives the HTTP client against a fake server on the loopback address and checks what was sent,
 * what came back and which kind of failure was reported. A test queues the replies it needs before
 * sending; with nothing queued the server gives a default answer. Requests go through a helper
 * that waits for the outcome, except in the cancellation test, which has to act while the transfer
 * is running. The failure kinds separate a response that never arrived from a body that broke off,
 * grew too large or was cancelled.
 */
#include "base/http.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "fake_openai/fake_openai.h"
#include "support/eventually.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

using testing::FakeOpenAi;
using testing::FakeReply;

// 2 MiB, the largest body the client accepts by default. The tests do not pass it in the options,
// so it has to stay equal to the client's own default.
constexpr uint64_t LIMIT = 2'097'152;

// Blocks until the transfer ends. It overrides whatever proxy choice the caller made, so proxy
// settings on the machine cannot divert requests meant for the local server.
http::Outcome fetch(http::Request request, http::Options options = {}) {
    options.proxy = http::ProxyUse::Never;
    return http::send(std::move(request), std::move(options), asio::use_future).get();
}

TEST(Http, PostsExactlyTheGivenHeadersAndBody) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    auto outcome = fetch({http::Method::Post,
                          fake.origin() + "/v1/chat/completions",
                          {{"Content-Type", "application/json"}},
                          std::string(1'500'000, 'a')});
    ASSERT_TRUE(outcome) << outcome.error().detail;
    EXPECT_EQ(outcome->status, 200);
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].body.size(), 1'500'000u);
    // No user agent, no compression, no "Expect: 100-continue" even for a large body.
    http::Headers expected = {{"Host", "127.0.0.1:" + std::to_string(fake.port())},
                              {"Accept", "*/*"},
                              {"Content-Type", "application/json"},
                              {"Content-Length", "1500000"}};
    // The whole header set is compared, so a header the client starts adding by itself fails here
    // even if it is harmless.
    EXPECT_EQ(requests[0].headers, expected);
}

TEST(Http, AcceptsTheBodyLimitExactlyAndRefusesOneByteMore) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    struct Case {
        const char* framing;
        uint64_t size;
        bool accepted;
    };
    // The limit has to hold however the end of the body is marked: by a length header, by closing
    // the connection or by chunks. Only the first announces the size, so in the other two the
    // client must count bytes as they arrive.
    const Case cases[] = {
        {"declared", LIMIT, true},   {"declared", LIMIT + 1, false},
        {"lengthless", LIMIT, true}, {"lengthless", LIMIT + 1, false},
        {"chunked", LIMIT, true},    {"chunked", LIMIT + 1, false},
    };
    for (const auto& test_case : cases) {
        FakeReply reply = {{"json", {{"a", 1}}}, {"padTo", test_case.size}};
        // A declared length is the fake's normal framing and needs no key. The other two are
        // switched on by a key with the same name as the case.
        if (std::string_view(test_case.framing) != "declared")
            reply[test_case.framing] = true;
        fake.queue({reply});
        auto outcome = fetch({http::Method::Get, fake.origin() + "/big", {}, {}});
        SCOPED_TRACE(std::string(test_case.framing) + " " + std::to_string(test_case.size));
        if (test_case.accepted) {
            ASSERT_TRUE(outcome) << outcome.error().detail;
            EXPECT_EQ(outcome->body.size(), test_case.size);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().kind, http::FailureKind::BodyTooLarge);
        }
    }
}

TEST(Http, RefusesAnOversizedDeclaredLengthBeforeTheBody) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    // The server declares far more than it sends and then stalls: only the header can end this.
    fake.queue({{{"body", "x"}, {"declaredLength", LIMIT + 1}, {"stallMs", 60'000}}});
    auto outcome = fetch({http::Method::Get, fake.origin() + "/", {}, {}});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, http::FailureKind::BodyTooLarge);
}

TEST(Http, ReturnsARedirectInsteadOfFollowingIt) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    fake.queue({{{"status", 301}, {"headers", {{"Location", fake.origin() + "/elsewhere"}}}}});
    auto outcome = fetch({http::Method::Get, fake.origin() + "/here", {}, {}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 301);
    // Location points back at the same server, so a client that followed it would show up here as
    // a second request.
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(Http, TellsAMissingResponseFromABrokenBody) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    // Nothing listens on the port of a closed fake.
    uint16_t closed_port = [] {
        // The port is read while the fake is alive, and the fake is destroyed when the lambda
        // returns, which leaves a port number that was valid a moment ago and now refuses
        // connections.
        FakeOpenAi closed;
        return closed.port();
    }();
    auto refused =
        fetch({http::Method::Get, "http://127.0.0.1:" + std::to_string(closed_port) + "/", {}, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, http::FailureKind::NoResponse);
    EXPECT_FALSE(refused.error().detail.empty());

    // The status and headers arrive whole, but only 5 of the 100 declared bytes follow. Because a
    // response had begun, this is a body failure and not a missing response.
    fake.queue({{{"body", "short"}, {"declaredLength", 100}}});
    auto cut = fetch({http::Method::Get, fake.origin() + "/", {}, {}});
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, http::FailureKind::BodyRead);

    fake.queue({{{"json", {{"a", 1}}}, {"delayMs", 5'000}}});
    http::Options options;
    // 300 ms run out long before the reply that is held back for 5 seconds. No part of a response
    // has arrived by then, so the time limit is reported as NoResponse.
    options.total_limit = std::chrono::milliseconds(300);
    auto late = fetch({http::Method::Get, fake.origin() + "/", {}, {}}, options);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, http::FailureKind::NoResponse);
}

TEST(Http, CancellingEndsTheTransferAtOnce) {
    FakeOpenAi fake;
    ASSERT_TRUE(fake.listening());
    fake.queue({{{"json", {{"a", 1}}}, {"delayMs", 60'000}}});
    asio::cancellation_signal signal;
    http::Options options;
    // This test calls send directly because fetch would block until the end, so it has to turn the
    // proxy off itself.
    options.proxy = http::ProxyUse::Never;
    auto future = http::send({http::Method::Get, fake.origin() + "/slow", {}, {}}, options,
                             asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    // Cancel once the request has reached the server, so the transfer is really under way.
    ASSERT_TRUE(testing::eventually([&] { return !fake.requests().empty(); }));
    ASSERT_EQ(fake.requests().size(), 1u);
    signal.emit(asio::cancellation_type::terminal);
    // The wait is much shorter than the reply's 60 second delay, so being ready in time means the
    // cancellation ended the transfer. Waiting before get() also turns a hang into a failed check.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto outcome = future.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, http::FailureKind::Cancelled);
}

TEST(Http, TrustsOnlyTheGivenRoots) {
    testing::TempFolder folder;
    std::string certificate = folder.path() / "cert.pem";
    std::string key = folder.path() / "key.pem";
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout '" +
        key + "' -out '" + certificate + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    FakeOpenAi fake(0, testing::FakeTls{certificate, key});
    ASSERT_TRUE(fake.listening());
    http::Options trusted;
    // A self-signed certificate is its own root, so the same file serves as the server's identity
    // and as the client's list of roots.
    trusted.ca_file = certificate;
    auto outcome = fetch({http::Method::Get, fake.origin() + "/v1/models", {}, {}}, trusted);
    ASSERT_TRUE(outcome) << outcome.error().detail;
    EXPECT_EQ(outcome->body, R"({"data":[{"id":"fake-model"}],"object":"list"})");

    // Same server, but without the extra root. The TLS handshake fails before any HTTP is
    // exchanged, so the kind is NoResponse.
    auto untrusted = fetch({http::Method::Get, fake.origin() + "/v1/models", {}, {}});
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, http::FailureKind::NoResponse);
}

TEST(Http, NamesStatusCodesByTheCurrentRegistry) {
    EXPECT_EQ(http::status_reason(404), "Not Found");
    // 413 and 422 use the present names, not the older "Payload Too Large" and "Unprocessable
    // Entity".
    EXPECT_EQ(http::status_reason(413), "Content Too Large");
    EXPECT_EQ(http::status_reason(422), "Unprocessable Content");
    // 306 and 418 are reserved without a meaning and 599 is unassigned, so all three get the
    // placeholder, even though 418 has a widely known joke name.
    EXPECT_EQ(http::status_reason(306), "<unknown status code>");
    EXPECT_EQ(http::status_reason(418), "<unknown status code>");
    EXPECT_EQ(http::status_reason(599), "<unknown status code>");
}

}  // namespace
}  // namespace quillet
