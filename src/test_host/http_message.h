// The small part of HTTP/1.1 the test host speaks: a request head parsed from bytes, bodies
// sized only by Content-Length, and complete responses written as text. Limits refuse rather
// than truncate.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillet::test_host {

// Largest request head (request line and headers) accepted.
inline constexpr size_t MAX_HEAD_BYTES = 16 * 1024;
// Largest request body accepted: large enough for a page image sent to a command.
inline constexpr size_t MAX_BODY_BYTES = 64 * 1024 * 1024;

struct HttpRequest {
    std::string method;
    std::string path;   // the target without its query
    std::string query;  // after "?", empty when none
    bool keep_alive = true;
    size_t content_length = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;

    // The value of the first header with that lower-case name, or nullptr.
    const std::string* header(std::string_view name) const;
};

// A parse failure with the status code to answer before closing.
struct HeadError {
    int status;
    std::string message;
};

// Parses the head (everything before the blank line). Refuses malformed lines (400), a second
// Host header (400, "more than one Host header"), chunked or other transfer codings (501), a bad
// Content-Length (400) and bodies above MAX_BODY_BYTES (413).
std::expected<HttpRequest, HeadError> parse_request_head(std::string_view head);

// The decoded value of a query parameter, or nullopt.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name);

// A complete response with Content-Length; `close` adds "Connection: close". `extra_headers` is
// zero or more complete header lines, each ending in "\r\n".
std::string http_response(int status, std::string_view content_type, std::string_view body,
                          bool close, std::string_view extra_headers = {});

// Compares secrets in time that does not depend on where they differ.
bool constant_time_equal(std::string_view left, std::string_view right);

}  // namespace quillet::test_host
