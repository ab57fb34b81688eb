// Fuzz target for the test host's request-head reader: any bytes are refused with a status and
// a message or read into a request, and a request read is consistent: its head written out again
// reads back to the same request, it names at most one Host, and its body fits the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "test_host/http_message.h"

namespace {

using namespace quillet::test_host;

void require(bool condition) {
    if (!condition)
        std::abort();
}

// The head of a request as text, HTTP/1.1 or HTTP/1.0 as its keep-alive default needs.
std::string write_head(const HttpRequest& request, std::string_view version) {
    std::string head = request.method + " " + request.path;
    if (!request.query.empty())
        head += "?" + request.query;
    head += " " + std::string(version);
    for (const auto& [name, value] : request.headers)
        head += "\r\n" + name + ": " + value;
    return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view head(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_request_head(head);
    if (!parsed) {
        int status = parsed.error().status;
        require(status == 400 || status == 413 || status == 501);
        require(!parsed.error().message.empty());
        return 0;
    }
    const HttpRequest& request = *parsed;
    require(request.path.starts_with('/'));
    require(request.content_length <= MAX_BODY_BYTES);
    size_t hosts = 0;
    for (const auto& [name, value] : request.headers) {
        for (char c : name)
            require(!(c >= 'A' && c <= 'Z'));
        hosts += name == "host" ? 1 : 0;
    }
    require(hosts <= 1);
    (void)query_parameter(request.query, "token");

    // Written out again, the head reads back the same; one of the two versions gives the same
    // keep-alive answer whatever the Connection header said.
    std::string version =
        head.substr(0, head.find("\r\n")).ends_with("HTTP/1.0") ? "HTTP/1.0" : "HTTP/1.1";
    auto again = parse_request_head(write_head(request, version));
    require(again.has_value());
    require(again->method == request.method && again->path == request.path &&
            again->query == request.query && again->headers == request.headers &&
            again->content_length == request.content_length &&
            again->keep_alive == request.keep_alive);
    std::string response = http_response(200, "text/plain", request.path, !request.keep_alive);
    require(response.ends_with("\r\n\r\n" + request.path));
    return 0;
}
