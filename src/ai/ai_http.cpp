// Client settings, the JSON POST and redaction for AI endpoints.
#include "ai/ai_http.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "ai/endpoint_url.h"
#include "base/json_writer.h"
#include "base/os_error.h"

namespace quillet {

namespace {

constexpr std::string_view REDACTED = "[redacted]";

// The search resumes behind each match in the input and never looks at the text already written,
// so an inserted marker is not matched again. For example, "aaa" with the needle "aa" gives
// "[redacted]a". The needle must not be empty: it would match at the same position forever.
// redact_secret ensures this by returning early for an empty secret.
std::string replace_all(std::string_view text, std::string_view needle) {
    std::string out;
    size_t start = 0;
    while (true) {
        size_t found = text.find(needle, start);
        if (found == std::string_view::npos)
            break;
        out.append(text.substr(start, found - start));
        out.append(REDACTED);
        start = found + needle.size();
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace

Result<AiHttpClient> create_ai_http_client(std::chrono::nanoseconds total_limit,
                                           std::string_view ca_file) {
    // The roots are read by the TLS library at connect time; checking them here turns a missing
    // bundle into one clear sentence instead of a handshake failure per request.
    int fd = ::open(std::string(ca_file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail("Could not create AI connection: cannot read the trusted root certificates (" +
                    last_os_error_text() + ")");
    }
    ::close(fd);
    AiHttpClient client;
    // Rounding up keeps a tiny positive limit from becoming zero: 1 ns gives 1 ms, and 1,500,000
    // ns gives 2 ms.
    client.options.total_limit = std::chrono::ceil<std::chrono::milliseconds>(total_limit);
    client.options.connect_limit = std::chrono::seconds(10);
    client.options.body_limit = AI_RESPONSE_LIMIT_BYTES;
    client.options.ca_file = std::string(ca_file);
    // A redirect answer comes back to the caller as an ordinary status, so the body and the bearer
    // key go only to the URL that was asked for.
    client.options.redirects = http::FollowRedirects::No;
    client.options.user_agent = std::nullopt;
    return client;
}

http::Options ai_request_options(const AiHttpClient& client, const Url& url) {
    // Works on a copy, so the client's own options keep their proxy setting whatever the URL is.
    http::Options options = client.options;
    options.proxy = is_local_ai_host(url) ? http::ProxyUse::Never : http::ProxyUse::FromEnvironment;
    return options;
}

Result<http::Response> read_ai_response_body(http::Outcome outcome) {
    if (outcome)
        return std::move(*outcome);
    const http::Failure& failure = outcome.error();
    switch (failure.kind) {
        case http::FailureKind::Setup:
            return fail("Could not create AI connection: " + failure.detail);
        case http::FailureKind::BodyTooLarge:
            return fail(std::string("AI response exceeded the 2 MiB response limit."));
        case http::FailureKind::BodyRead:
            return fail("Could not read AI response: " + failure.detail);
        case http::FailureKind::Cancelled:
            return fail(
                std::string("Could not contact the AI endpoint: the request was cancelled"));
        // Leaves the switch for the general sentence below. With no default label, the compiler
        // can warn when a new failure kind is not handled here.
        case http::FailureKind::NoResponse:
            break;
    }
    return fail("Could not contact the AI endpoint: " + failure.detail);
}

http::Headers ai_json_headers(const std::optional<std::string>& key) {
    http::Headers headers = {{"Content-Type", "application/json"}};
    if (key)
        headers.emplace_back("Authorization", "Bearer " + *key);
    return headers;
}

// The parameters are taken by value because the coroutine suspends on the network and its frame
// must own them until it resumes.
asio::awaitable<Result<AiJsonReply>> post_ai_json(AiHttpClient client, Url url,
                                                  std::optional<std::string> key,
                                                  json::JsonValue body) {
    json::JsonWriter writer;
    writer.value(body);
    http::Request request{http::Method::Post, url.href(), ai_json_headers(key), writer.take()};
    http::Options options = ai_request_options(client, url);
    http::Outcome outcome = co_await http::send(std::move(request), std::move(options));
    Result<http::Response> response = read_ai_response_body(std::move(outcome));
    // Only a failed transfer ends here. A reply with status 401 or 500 is a success at this level
    // and reaches the caller with its body.
    if (!response)
        co_return fail(std::move(response).error());
    AiJsonReply reply;
    reply.status = response->status;
    reply.body = std::move(response->body);
    // Parses the copy in the reply, since the response's body has just been moved from. A parse
    // error is dropped on purpose: the json field stays empty and the raw body remains available.
    if (auto parsed = json::parse_json(reply.body))
        reply.json = std::move(*parsed);
    co_return reply;
}

std::string redact_secret(std::string_view text, const std::optional<std::string>& secret) {
    if (!secret || secret->empty())
        return std::string(text);
    std::string quoted;
    json::append_quoted(quoted, *secret);
    // Cuts off the surrounding quotes: the secret a"b is quoted as "a\"b", which leaves a\"b. This
    // is a view into the quoted string, which must stay alive and unchanged until the replacement
    // is done.
    std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
    return replace_all(replace_all(text, escaped), *secret);
}

}  // namespace quillet
