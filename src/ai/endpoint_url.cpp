// Base-URL checks and path joining for OpenAI-compatible endpoints.
#include "ai/endpoint_url.h"

#include "base/text.h"

namespace quillet {

namespace {

constexpr std::string_view INVALID_BASE_URL =
    "Enter a valid AI base URL, such as http://localhost:1234/v1.";
constexpr std::string_view BASE_URL_EXTRAS =
    "The AI base URL must not contain credentials, query parameters or a fragment.";
constexpr std::string_view INSECURE_BASE_URL =
    "Use HTTPS for a remote AI endpoint, or HTTP for localhost.";
constexpr std::string_view NOT_CONFIGURED = "Configure an AI endpoint and model in Settings first.";

}  // namespace

bool is_local_ai_host(const Url& url) {
    return url.host == "localhost" || url.host == "127.0.0.1" || url.host == "[::1]";
}

Result<Url> join_ai_endpoint_url(std::string_view base_url, std::string_view relative_path) {
    auto parsed = parse_url(trim_unicode_whitespace(base_url));
    if (!parsed)
        return fail(std::string(INVALID_BASE_URL));
    Url url = std::move(*parsed);
    if (!url.username.empty() || !url.password.empty() || url.query || url.fragment)
        return fail(std::string(BASE_URL_EXTRAS));
    bool secure = url.scheme == "https";
    bool local_http = url.scheme == "http" && is_local_ai_host(url);
    if (!secure && !local_http)
        return fail(std::string(INSECURE_BASE_URL));
    std::string path = url.path;
    // Stripping every trailing slash first keeps the join to a single one: "/v1//" becomes "/v1"
    // and then "/v1/models", while "/" becomes empty and gives "/models".
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    url.path = path + "/" + std::string(relative_path);
    return url;
}

Result<Url> chat_completions_url(const Settings& settings) {
    // The trimmed copies serve only this blank test; the join trims the base URL again itself.
    if (trim_unicode_whitespace(settings.ai_base_url).empty() ||
        trim_unicode_whitespace(settings.ai_model).empty()) {
        return fail(std::string(NOT_CONFIGURED));
    }
    return join_ai_endpoint_url(settings.ai_base_url, "chat/completions");
}

}  // namespace quillet
