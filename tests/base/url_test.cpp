#include "base/url.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quillet {
namespace {

using namespace std::string_view_literals;

struct UrlCase {
    std::string_view input;
    bool parses;
    std::string_view href = {};
    std::string_view scheme = {};
    std::string_view username = {};
    std::string_view password = {};
    std::string_view host = {};  // with the port, as a browser's "host"
    std::string_view path = {};
};

// Every row is what Node's URL gives for the input (tests/base/url_cases.mjs prints them).
const UrlCase CASES[] = {
    {"https://Example.COM"sv, true, "https://example.com/"sv, "https"sv, ""sv, ""sv,
     "example.com"sv, "/"sv},
    {"  http://example.com:80/a/./b/../c?q=a b#frag ment\n"sv, true,
     "http://example.com/a/c?q=a%20b#frag%20ment"sv, "http"sv, ""sv, ""sv, "example.com"sv,
     "/a/c"sv},
    {"https:\\\\example.com\\docs\\page"sv, true, "https://example.com/docs/page"sv, "https"sv,
     ""sv, ""sv, "example.com"sv, "/docs/page"sv},
    {"http://b\xc3"
     "\xbc"
     "cher.example/\xc3"
     "\xbc"
     ""sv,
     true, "http://xn--bcher-kva.example/%C3%BC"sv, "http"sv, ""sv, ""sv, "xn--bcher-kva.example"sv,
     "/%C3%BC"sv},
    {"http://0x7f.1/"sv, true, "http://127.0.0.1/"sv, "http"sv, ""sv, ""sv, "127.0.0.1"sv, "/"sv},
    {"http://1.2.3.4./"sv, true, "http://1.2.3.4/"sv, "http"sv, ""sv, ""sv, "1.2.3.4"sv, "/"sv},
    {"http://4294967295/"sv, true, "http://255.255.255.255/"sv, "http"sv, ""sv, ""sv,
     "255.255.255.255"sv, "/"sv},
    {"http://4294967296/"sv, false},
    {"http://256.1.1.1/"sv, false},
    {"http://1.2.3.4.5/"sv, false},
    {"http://0x/"sv, true, "http://0.0.0.0/"sv, "http"sv, ""sv, ""sv, "0.0.0.0"sv, "/"sv},
    {"http://[::1]:8080/"sv, true, "http://[::1]:8080/"sv, "http"sv, ""sv, ""sv, "[::1]:8080"sv,
     "/"sv},
    {"http://[::ffff:1.2.3.4]/"sv, true, "http://[::ffff:102:304]/"sv, "http"sv, ""sv, ""sv,
     "[::ffff:102:304]"sv, "/"sv},
    {"http://[1:0:0:2:0:0:0:3]/"sv, true, "http://[1:0:0:2::3]/"sv, "http"sv, ""sv, ""sv,
     "[1:0:0:2::3]"sv, "/"sv},
    {"http://[0:0:0:0:0:0:0:0]/"sv, true, "http://[::]/"sv, "http"sv, ""sv, ""sv, "[::]"sv, "/"sv},
    {"http://[1:2:3:4:5:6:7:8]/"sv, true, "http://[1:2:3:4:5:6:7:8]/"sv, "http"sv, ""sv, ""sv,
     "[1:2:3:4:5:6:7:8]"sv, "/"sv},
    {"http://[1::2::3]/"sv, false},
    {"http://[::1.2.3.256]/"sv, false},
    {"http://[1:2:3:4:5:6:7:8:9]/"sv, false},
    {"http://[::1/"sv, false},
    {"localhost:1234/v1"sv, true, "localhost:1234/v1"sv, "localhost"sv, ""sv, ""sv, ""sv,
     "1234/v1"sv},
    {"127.0.0.1:8080/v1"sv, false},
    {"http://localhost:1234/v1"sv, true, "http://localhost:1234/v1"sv, "http"sv, ""sv, ""sv,
     "localhost:1234"sv, "/v1"sv},
    {"HTTP://LOCALHOST:0080/"sv, true, "http://localhost/"sv, "http"sv, ""sv, ""sv, "localhost"sv,
     "/"sv},
    {"http://example.com:65535/"sv, true, "http://example.com:65535/"sv, "http"sv, ""sv, ""sv,
     "example.com:65535"sv, "/"sv},
    {"http://example.com:65536/"sv, false},
    {"http://example.com:/x"sv, true, "http://example.com/x"sv, "http"sv, ""sv, ""sv,
     "example.com"sv, "/x"sv},
    {"http://example.com:8a/"sv, false},
    {"http://user:pa ss@example.com/"sv, true, "http://user:pa%20ss@example.com/"sv, "http"sv,
     "user"sv, "pa%20ss"sv, "example.com"sv, "/"sv},
    {"http://us@er:pw:x@example.com/"sv, true, "http://us%40er:pw%3Ax@example.com/"sv, "http"sv,
     "us%40er"sv, "pw%3Ax"sv, "example.com"sv, "/"sv},
    {"http://:@example.com/"sv, true, "http://example.com/"sv, "http"sv, ""sv, ""sv,
     "example.com"sv, "/"sv},
    {"http://@example.com/"sv, true, "http://example.com/"sv, "http"sv, ""sv, ""sv, "example.com"sv,
     "/"sv},
    {"http://user@/"sv, false},
    {"http://example.com?"sv, true, "http://example.com/?"sv, "http"sv, ""sv, ""sv, "example.com"sv,
     "/"sv},
    {"http://example.com#"sv, true, "http://example.com/#"sv, "http"sv, ""sv, ""sv, "example.com"sv,
     "/"sv},
    {"http://example.com/?#"sv, true, "http://example.com/?#"sv, "http"sv, ""sv, ""sv,
     "example.com"sv, "/"sv},
    {"http://example.com/a?b=c'd\"e#f`g"sv, true, "http://example.com/a?b=c%27d%22e#f%60g"sv,
     "http"sv, ""sv, ""sv, "example.com"sv, "/a"sv},
    {"foo://example.com/a?b=c'd"sv, true, "foo://example.com/a?b=c'd"sv, "foo"sv, ""sv, ""sv,
     "example.com"sv, "/a"sv},
    {"http://example.com/^{}`|"sv, true, "http://example.com/^%7B%7D%60|"sv, "http"sv, ""sv, ""sv,
     "example.com"sv, "/^%7B%7D%60|"sv},
    {"http://example.com/%2e/a/%2E%2e/b"sv, true, "http://example.com/b"sv, "http"sv, ""sv, ""sv,
     "example.com"sv, "/b"sv},
    {"http://example.com/a/.."sv, true, "http://example.com/"sv, "http"sv, ""sv, ""sv,
     "example.com"sv, "/"sv},
    {"http://exa mple.com/"sv, false},
    {"http://exa%20mple.com/"sv, false},
    {"http://a%41.com/"sv, true, "http://aa.com/"sv, "http"sv, ""sv, ""sv, "aa.com"sv, "/"sv},
    {"http://ex<ample.com/"sv, false},
    {"http://xn--a.com/"sv, false},
    {"http://EXAMPLE.com./"sv, true, "http://example.com./"sv, "http"sv, ""sv, ""sv,
     "example.com."sv, "/"sv},
    {"https://"sv, false},
    {"http:/example.com"sv, true, "http://example.com/"sv, "http"sv, ""sv, ""sv, "example.com"sv,
     "/"sv},
    {"http:example.com"sv, true, "http://example.com/"sv, "http"sv, ""sv, ""sv, "example.com"sv,
     "/"sv},
    {"mailto:Someone@Example.com"sv, true, "mailto:Someone@Example.com"sv, "mailto"sv, ""sv, ""sv,
     ""sv, "Someone@Example.com"sv},
    {"javascript:alert(1)"sv, true, "javascript:alert(1)"sv, "javascript"sv, ""sv, ""sv, ""sv,
     "alert(1)"sv},
    {"data:text/plain,a b"sv, true, "data:text/plain,a b"sv, "data"sv, ""sv, ""sv, ""sv,
     "text/plain,a b"sv},
    {"a:b ?c#d e"sv, true, "a:b ?c#d%20e"sv, "a"sv, ""sv, ""sv, ""sv, "b "sv},
    {"foo://Host.Example:99/P?Q#F"sv, true, "foo://Host.Example:99/P?Q#F"sv, "foo"sv, ""sv, ""sv,
     "Host.Example:99"sv, "/P"sv},
    {"foo://exa mple/"sv, false},
    {"foo://[::1]:5/"sv, true, "foo://[::1]:5/"sv, "foo"sv, ""sv, ""sv, "[::1]:5"sv, "/"sv},
    {"foo:///x"sv, true, "foo:///x"sv, "foo"sv, ""sv, ""sv, ""sv, "/x"sv},
    {"foo://"sv, true, "foo://"sv, "foo"sv, ""sv, ""sv, ""sv, ""sv},
    {"web+demo:/.//not-a-host/"sv, true, "web+demo:/.//not-a-host/"sv, "web+demo"sv, ""sv, ""sv,
     ""sv, "//not-a-host/"sv},
    {"file:///etc/passwd"sv, true, "file:///etc/passwd"sv, "file"sv, ""sv, ""sv, ""sv,
     "/etc/passwd"sv},
    {"file://localhost/etc"sv, true, "file:///etc"sv, "file"sv, ""sv, ""sv, ""sv, "/etc"sv},
    {"file://Server/share"sv, true, "file://server/share"sv, "file"sv, ""sv, ""sv, "server"sv,
     "/share"sv},
    {"file:///C|/x/../.."sv, true, "file:///C:/"sv, "file"sv, ""sv, ""sv, ""sv, "/C:/"sv},
    {"file:c:\\x"sv, true, "file:///c:/x"sv, "file"sv, ""sv, ""sv, ""sv, "/c:/x"sv},
    {"C:Work"sv, true, "c:Work"sv, "c"sv, ""sv, ""sv, ""sv, "Work"sv},
    {"docs/readme.md"sv, false},
    {"/absolute/path"sv, false},
    {"1http://x/"sv, false},
    {""sv, false},
    {"ws://example.com:80/"sv, true, "ws://example.com/"sv, "ws"sv, ""sv, ""sv, "example.com"sv,
     "/"sv},
    {"wss://example.com:443/"sv, true, "wss://example.com/"sv, "wss"sv, ""sv, ""sv, "example.com"sv,
     "/"sv},
    {"ftp://example.com:21/"sv, true, "ftp://example.com/"sv, "ftp"sv, ""sv, ""sv, "example.com"sv,
     "/"sv},
    {"ftp://user:@example.com/"sv, true, "ftp://user@example.com/"sv, "ftp"sv, "user"sv, ""sv,
     "example.com"sv, "/"sv},
    {"https://example.com/\xc3"
     "\xa9"
     "?\xc3"
     "\xa9"
     "#\xc3"
     "\xa9"
     ""sv,
     true, "https://example.com/%C3%A9?%C3%A9#%C3%A9"sv, "https"sv, ""sv, ""sv, "example.com"sv,
     "/%C3%A9"sv},
    {"http://\0x/"sv, false},
    {"http://a\tb\nc.com/"sv, true, "http://abc.com/"sv, "http"sv, ""sv, ""sv, "abc.com"sv, "/"sv},
};

TEST(Url, ParsesAsBrowsersDo) {
    for (const auto& test_case : CASES) {
        auto url = parse_url(test_case.input);
        ASSERT_EQ(url.has_value(), test_case.parses) << test_case.input;
        if (!url)
            continue;
        EXPECT_EQ(url->href(), test_case.href) << test_case.input;
        EXPECT_EQ(url->scheme, test_case.scheme) << test_case.input;
        EXPECT_EQ(url->username, test_case.username) << test_case.input;
        EXPECT_EQ(url->password, test_case.password) << test_case.input;
        EXPECT_EQ(url->host_and_port(), test_case.host) << test_case.input;
        EXPECT_EQ(url->path, test_case.path) << test_case.input;
    }
}

TEST(Url, KeepsAnEmptyQueryOrFragmentApartFromNone) {
    auto with_both = parse_url("http://example.com/?#");
    ASSERT_TRUE(with_both);
    EXPECT_EQ(with_both->query, "");
    EXPECT_EQ(with_both->fragment, "");
    auto with_neither = parse_url("http://example.com/");
    ASSERT_TRUE(with_neither);
    EXPECT_FALSE(with_neither->query);
    EXPECT_FALSE(with_neither->fragment);
}

TEST(Url, SeparatesHostAndPortAndRefusesInvalidUtf8) {
    auto url = parse_url("http://[::1]:8080/v1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, "[::1]");
    EXPECT_EQ(url->port, 8080);
    EXPECT_FALSE(parse_url("http://example.com/\xff"));
}

TEST(Url, FormUrlencodesEveryByteButTheUnreservedOnes) {
    EXPECT_EQ(form_urlencode("/data/My P/caf\xc3\xa9"), "%2Fdata%2FMy+P%2Fcaf%C3%A9");
    EXPECT_EQ(form_urlencode("aZ09*-._~+%&=?#"), "aZ09*-._%7E%2B%25%26%3D%3F%23");
    EXPECT_EQ(form_urlencode(std::string_view("\x00\x7f\xff", 3)), "%00%7F%FF");
}

}  // namespace
}  // namespace quillet
