// Request-head parsing and response writing for the test host's HTTP server.
#include "test_host/http_message.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/text.h"

namespace quillet::test_host {

namespace {

// Turns the bytes of a request head into an HttpRequest, or into the status to refuse it with, and
// builds the text of replies. Parsing runs from the request line through the header lines to the
// headers that decide body size and connection reuse, and the first problem found ends it. Header
// names are lower-cased as they are stored, and the later lookups rely on that. The query stays
// encoded until query_parameter() decodes the pairs it looks at.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The result is a view into the caller's text, so it must not outlive it; text of only spaces and
// tabs gives an empty view.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A status not listed, such as 500, is sent with the phrase "Error".
const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        default:
            return "Error";
    }
}

}  // namespace

// The comparison is exact, so a name passed with capitals finds nothing. The pointer refers into
// headers and holds only while they stay unchanged.
const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

std::expected<HttpRequest, HeadError> parse_request_head(std::string_view head) {
    auto bad = [](std::string message) {
        return std::unexpected(HeadError{400, std::move(message)});
    };
    size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    size_t first_space = request_line.find(' ');
    size_t second_space = request_line.rfind(' ');
    // With a single space, as in "GET /", both searches find the same position and the version is
    // missing.
    if (first_space == std::string_view::npos || second_space == first_space)
        return bad("malformed request line");
    HttpRequest request;
    request.method = std::string(request_line.substr(0, first_space));
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
    // "/a?b=1", later split into path "/a" and query "b=1".
    std::string_view target = request_line.substr(first_space + 1, second_space - first_space - 1);
    std::string_view version = request_line.substr(second_space + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return bad("unsupported HTTP version");
    if (target.empty() || target.front() != '/')
        return bad("malformed request target");
    size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos)
        request.query = std::string(target.substr(question + 1));
    // HTTP/1.1 keeps connections open by default and 1.0 does not; a Connection header further
    // down can override either.
    request.keep_alive = version == "HTTP/1.1";

    std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
    while (!rest.empty()) {
        size_t end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        // The last header line has no line break after it, since the head comes without its blank
        // line; finding none ends the loop.
        rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
        if (line.empty())
            continue;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return bad("malformed header line");
        request.headers.emplace_back(lower(line.substr(0, colon)),
                                     std::string(trim(line.substr(colon + 1))));
    }

    // Two Host headers could name two hosts, and a check of one says nothing about the other.
    if (std::count_if(request.headers.begin(), request.headers.end(),
                      [](const auto& header) { return header.first == "host"; }) > 1)
        return bad("more than one Host header");
    // A transfer coding sets the end of the body in its own way. As only Content-Length is read
    // here, accepting one would leave body bytes to be taken for the next request.
    if (request.header("transfer-encoding") != nullptr)
        return std::unexpected(HeadError{501, "only Content-Length bodies are accepted"});
    if (const std::string* length = request.header("content-length")) {
        size_t value = 0;
        // An unsigned parse takes no sign or space, and a number too large for size_t is an error.
        // The end check refuses trailing text such as "12abc".
        auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
        if (error != std::errc() || end != length->data() + length->size())
            return bad("malformed Content-Length");
        if (value > MAX_BODY_BYTES)
            return std::unexpected(HeadError{413, "the request body exceeds 64 MiB"});
        request.content_length = value;
    }
    // Only a value that is exactly one of the two words counts; anything else leaves the version's
    // default.
    if (const std::string* connection = request.header("connection")) {
        std::string value = lower(*connection);
        if (value == "close")
            request.keep_alive = false;
        else if (value == "keep-alive")
            request.keep_alive = true;
    }
    return request;
}

// The first match wins. In "a=1&b=x+y&c", b gives "x y", c gives an empty string, and d gives
// nullopt.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? "" : query.substr(end + 1);
        size_t equals = pair.find('=');
        if (percent_decode(pair.substr(0, equals), PlusSign::Space) == name)
            return equals == std::string_view::npos
                       ? ""
                       : percent_decode(pair.substr(equals + 1), PlusSign::Space);
    }
    return std::nullopt;
}

std::string http_response(int status, std::string_view content_type, std::string_view body,
                          bool close, std::string_view extra_headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
    out += "Content-Type: " + std::string(content_type) + "\r\n";
    // The length counts bytes, not characters, so "é" in UTF-8 adds 2.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out.append(extra_headers);
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    out.append(body);
    return out;
}

bool constant_time_equal(std::string_view left, std::string_view right) {
    // An empty expected value matches nothing, not even an empty left side.
    if (right.empty())
        return false;
    // A length mismatch sets a bit that the loop can only add to, so "abcd" against "abc" fails
    // although the compared characters agree. The loop runs over the whole of right and does not
    // stop at a difference.
    unsigned char difference = left.size() == right.size() ? 0 : 1;
    for (size_t i = 0; i < right.size(); ++i) {
        char mine = i < left.size() ? left[i] : '\0';
        difference |= static_cast<unsigned char>(mine ^ right[i]);
    }
    return difference == 0;
}

}  // namespace quillet::test_host
