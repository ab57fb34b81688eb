// The client side of the Codex app server's protocol: JSON-RPC without a version member, one
// compact JSON object per line in each direction, at most 2 MiB per line. Requests that the
// server sends back are refused here, so callers only ever see responses and notifications. The
// pipes sit behind CodexChannel, so the protocol runs the same over a child process and in tests.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/json_value.h"
#include "base/result.h"

namespace quillet {

// Longest line, line feed included, that the client accepts from the server.
inline constexpr size_t CODEX_LINE_LIMIT = 2'097'152;

// The two pipes of one app server as the client sees them. Used by one operation at a time.
class CodexChannel {
public:
    virtual ~CodexChannel() = default;
    // The bytes up to and including the next line feed, at most `limit` of them: fewer, without
    // a line feed, when the stream ends first; none at the end of the stream. Fails with the
    // system's error text.
    virtual asio::awaitable<Result<std::string>> read_line(size_t limit) = 0;
    // Writes every byte. Fails with the system's error text.
    virtual asio::awaitable<Result<void>> write_all(std::string bytes) = 0;
    // Closes the server's input, so that it sees the end of its input. Idempotent.
    virtual void close_input() = 0;
};

// One conversation with an app server: its pipes and the request counter. Every request first
// increments next_id and uses the new value, so the first request of a connection has id 1.
struct CodexConnection {
    std::unique_ptr<CodexChannel> channel;
    uint64_t next_id = 0;
};

// Writes the value as one compact line with its line feed. Fails with "Could not run the
// provider CLI: " followed by the system's error text.
asio::awaitable<Result<void>> write_json_line(CodexConnection& connection, json::JsonValue value);

// The next notification or response. A request from the server is answered with error -32601
// and skipped. Fails with "Codex CLI closed its connection. Update Codex and check AI connection
// settings." at the end of the stream, "Codex output exceeded the 2 MiB response limit." for a
// longer line, "Codex CLI returned an unreadable message." for a line that is not one JSON
// value, and the "Could not run the provider CLI: " sentence when reading or refusing fails.
asio::awaitable<Result<json::JsonValue>> codex_next_message(CodexConnection& connection);

// Sends one request (object members sorted by key) and waits for the response whose "id" is
// this request's id as a non-negative integer; every other message meanwhile is dropped. Returns
// the response's "result" (null included); a response without one fails with "Codex could not
// complete " + method + ". Check your CLI version, sign-in and selected model.".
asio::awaitable<Result<json::JsonValue>> codex_request(CodexConnection& connection,
                                                       std::string method, json::JsonValue params);

// The `initialize` request (clientInfo with the program's version) followed by the
// `initialized` notification. The initialize result is not inspected.
asio::awaitable<Result<void>> codex_handshake(CodexConnection& connection);

// True when the CLI is signed in with a ChatGPT account: `account/read` without a token refresh,
// and "/account/type" of its result exactly "chatgpt". Request failures pass through.
asio::awaitable<Result<bool>> codex_account_type(CodexConnection& connection);

}  // namespace quillet
