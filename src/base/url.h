// Absolute URLs as web browsers parse them: the basic parser of the URL standard for every scheme,
// with international host names, IPv4 and IPv6 hosts in their serialised forms, and user name and
// password kept for the caller to judge. The parser never resolves against a base, so only
// absolute URLs parse; relative references fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// One parsed URL. Every text is in its serialised, percent-encoded form.
struct Url {
    std::string scheme;  // lower case, without the ":"
    std::string username;
    std::string password;
    // Null when the URL has no authority ("mailto:x", "localhost:1234/v1"); "" for "file:///x".
    // Domains are in lower-case ASCII, IPv4 addresses dotted, IPv6 addresses in brackets.
    std::optional<std::string> host;
    std::optional<uint16_t> port;  // null when absent or the scheme's default
    // The path as a browser's "pathname": segments joined with "/", or the opaque path of a URL
    // such as "mailto:x" (see has_opaque_path).
    std::string path;
    bool has_opaque_path = false;
    // Without the leading "?" and "#"; an empty "?" or "#" in the input is kept as "".
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The whole URL in normal form, as a browser's "href".
    std::string href() const;
    // "host" or "host:port", as a browser's "host"; "" when there is no host.
    std::string host_and_port() const;
};

// Parses an absolute URL. Leading and trailing C0 controls and spaces are removed and tabs and
// line breaks dropped first, as browsers do. Returns nullopt when the text is not an absolute URL
// (no scheme, a bad host or port, or invalid UTF-8). Any thread.
std::optional<Url> parse_url(std::string_view input);

// True for the schemes with an authority and hierarchical path: ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);

// The scheme's default port (80 for http and ws, 443 for https and wss, 21 for ftp), if any.
std::optional<uint16_t> default_port(std::string_view scheme);

// The bytes in application/x-www-form-urlencoded form: ASCII letters and digits, "*", "-", "."
// and "_" kept, a space written as "+", every other byte as "%" and two upper-case hexadecimal
// digits. Pure.
std::string form_urlencode(std::string_view bytes);

}  // namespace quillet
