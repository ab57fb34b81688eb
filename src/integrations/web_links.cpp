// A parser for the web links of the URL standard, limited to what opening a link needs: the
// scheme, the authority of http and https links (credentials, host with international names and
// IPv4 and IPv6 forms, port) and the path, query and fragment in their percent-encoded form.
#include "integrations/web_links.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/text.h"

namespace quillet {

namespace {

constexpr std::string_view NOT_A_URL = "This link is not a valid web URL.";
constexpr std::string_view NOT_A_WEB_LINK =
    "Only HTTP and HTTPS web links without embedded credentials can be opened.";

bool is_c0_or_space(unsigned char c) {
    return c <= 0x20;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void percent_encode_into(std::string& out, std::string_view text, std::string_view extra) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || byte == ' ' || extra.find(c) != std::string_view::npos) {
            out.push_back('%');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
}

// One IPv4 part: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<uint64_t> ipv4_number(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : part) {
        int digit = hex_digit_value(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFull)
            return value;  // too large either way
    }
    return value;
}

// A host that ends in a number is an IPv4 address and must parse as one.
Result<std::optional<std::string>> parse_ipv4(std::string_view host) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() > 1 && parts.back().empty())
        parts.pop_back();
    std::string_view last = parts.back();
    bool ends_in_number =
        !last.empty() && (std::all_of(last.begin(), last.end(), ::isdigit) || ipv4_number(last));
    if (!ends_in_number)
        return std::optional<std::string>();
    if (parts.size() > 4)
        return fail(std::string(NOT_A_URL));
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number)
            return fail(std::string(NOT_A_URL));
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return fail(std::string(NOT_A_URL));
    }
    uint64_t address = numbers.back();
    if (address >= (uint64_t{1} << (8 * (5 - numbers.size())))) {
        return fail(std::string(NOT_A_URL));
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::optional<std::string>(
        std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
        std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF));
}

Result<std::string> parse_host(std::string_view raw) {
    if (raw.empty())
        return fail(std::string(NOT_A_URL));
    if (raw.front() == '[') {
        if (raw.back() != ']')
            return fail(std::string(NOT_A_URL));
        std::string inner(raw.substr(1, raw.size() - 2));
        in6_addr address{};
        if (inet_pton(AF_INET6, inner.c_str(), &address) != 1)
            return fail(std::string(NOT_A_URL));
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &address, text, sizeof text);
        return "[" + std::string(text) + "]";
    }
    std::string decoded = percent_decode(raw, PlusSign::Literal);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, void (*)(UIDNA*)> idna(
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII,
                        &status),
        uidna_close);
    if (U_FAILURE(status))
        return fail(std::string(NOT_A_URL));
    std::string ascii(decoded.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length =
        uidna_nameToASCII_UTF8(idna.get(), decoded.data(), static_cast<int32_t>(decoded.size()),
                               ascii.data(), static_cast<int32_t>(ascii.size()), &info, &status);
    // Hyphen placement and label lengths are not errors for web hosts.
    uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                       UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LABEL_TOO_LONG |
                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_EMPTY_LABEL;
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0) {
        return fail(std::string(NOT_A_URL));
    }
    ascii.resize(static_cast<size_t>(length));
    ascii = lower_ascii(ascii);
    for (char c : ascii) {
        if (std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return fail(std::string(NOT_A_URL));
        }
    }
    auto ipv4 = TRY(parse_ipv4(ascii));
    return ipv4 ? *ipv4 : ascii;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || lower_ascii(segment) == "%2e";
}

bool is_double_dot(std::string_view segment) {
    std::string lowered = lower_ascii(segment);
    return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

std::string serialize_path(std::string_view raw) {
    std::vector<std::string> segments;
    size_t start = 0;
    // The path starts after its first separator.
    if (!raw.empty())
        start = 1;
    while (start <= raw.size()) {
        size_t end = raw.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = raw.size();
        std::string_view segment = raw.substr(start, end - start);
        bool last = end == raw.size();
        if (is_double_dot(segment)) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            std::string encoded;
            percent_encode_into(encoded, segment, "\"#<>?`{}");
            segments.push_back(std::move(encoded));
        }
        start = end + 1;
    }
    std::string path;
    for (const auto& segment : segments)
        path += "/" + segment;
    return path.empty() ? "/" : path;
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
    std::string scheme = lower_ascii(input.substr(0, colon));
    if (scheme != "http" && scheme != "https")
        return fail(std::string(NOT_A_WEB_LINK));

    std::string_view rest = std::string_view(input).substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);
    size_t authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        if (userinfo.find_first_not_of(':') != std::string_view::npos) {
            return fail(std::string(NOT_A_WEB_LINK));
        }
        authority.remove_prefix(at + 1);
    }

    std::string_view host_text = authority;
    std::string_view port_text;
    size_t port_colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    if (port_colon != std::string_view::npos &&
        (bracket == std::string_view::npos || port_colon > bracket)) {
        host_text = authority.substr(0, port_colon);
        port_text = authority.substr(port_colon + 1);
    }
    std::string host = TRY(parse_host(host_text));
    std::string port;
    if (!port_text.empty()) {
        if (port_text.find_first_not_of("0123456789") != std::string_view::npos) {
            return fail(std::string(NOT_A_URL));
        }
        size_t first_digit = port_text.find_first_not_of('0');
        std::string_view digits =
            first_digit == std::string_view::npos ? "0" : port_text.substr(first_digit);
        if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) {
            return fail(std::string(NOT_A_URL));
        }
        std::string default_port = scheme == "http" ? "80" : "443";
        if (digits != default_port)
            port = ":" + std::string(digits);
    }

    size_t query_start = rest.find('?');
    size_t fragment_start = rest.find('#');
    if (query_start != std::string_view::npos && fragment_start != std::string_view::npos &&
        query_start > fragment_start) {
        query_start = std::string_view::npos;
    }
    std::string_view path_text = rest.substr(0, std::min(query_start, fragment_start));
    std::string url = scheme + "://" + host + port + serialize_path(path_text);
    if (query_start != std::string_view::npos) {
        url += "?";
        percent_encode_into(url,
                            rest.substr(query_start + 1, fragment_start == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : fragment_start - query_start - 1),
                            "\"#<>'");
    }
    if (fragment_start != std::string_view::npos) {
        url += "#";
        percent_encode_into(url, rest.substr(fragment_start + 1), "\"<>`");
    }
    return url;
}

Result<void> open_web_link(std::string_view text, DefaultOpener& opener) {
    std::string url = TRY(normalize_web_link(text));
    return opener.open(url);
}

}  // namespace quillet
