// Web links checked before the desktop opens them: only http and https, never with credentials,
// and handed on in the normal form of the URL parser.
#include "integrations/web_links.h"

#include <cctype>

#include "base/url.h"

namespace quillet {

namespace {

constexpr std::string_view NOT_A_URL = "This link is not a valid web URL.";
constexpr std::string_view NOT_A_WEB_LINK =
    "Only HTTP and HTTPS web links without embedded credentials can be opened.";

bool is_c0_or_space(unsigned char c) {
    return c <= 0x20;
}

}  // namespace

Result<std::string> normalize_web_link(std::string_view text) {
    while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    std::string input;
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r')
            input.push_back(c);
    }

    size_t colon = input.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(input[0]))) {
        return fail(std::string(NOT_A_URL));
    }
    for (size_t i = 1; i < colon; ++i) {
        auto c = static_cast<unsigned char>(input[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return fail(std::string(NOT_A_URL));
        }
    }
    std::string scheme = input.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return fail(std::string(NOT_A_WEB_LINK));

    std::string_view rest = std::string_view(input).substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);
    size_t authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos &&
        authority.substr(0, at).find_first_not_of(':') != std::string_view::npos) {
        return fail(std::string(NOT_A_WEB_LINK));
    }

    // The scheme and the credentials are judged first, so that a link with another scheme or
    // with a user name is refused as such even when the rest of it would not parse.
    auto url = parse_url(input);
    if (!url)
        return fail(std::string(NOT_A_URL));
    // Colons alone before "@" pass the check above, but all after the first one belong to the
    // password ("http://::@host" has the password ":").
    if (!url->username.empty() || !url->password.empty())
        return fail(std::string(NOT_A_WEB_LINK));
    return url->href();
}

Result<void> open_web_link(std::string_view text, DefaultOpener& opener) {
    std::string url = TRY(normalize_web_link(text));
    return opener.open(url);
}

}  // namespace quillet
