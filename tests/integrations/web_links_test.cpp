#include "integrations/web_links.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

class RecordingOpener : public DefaultOpener {
public:
    Result<void> open(const std::string& target) override {
        opened.push_back(target);
        return {};
    }
    std::vector<std::string> opened;
};

constexpr std::string_view NOT_A_URL = "This link is not a valid web URL.";
constexpr std::string_view NOT_A_WEB_LINK =
    "Only HTTP and HTTPS web links without embedded credentials can be opened.";

TEST(WebLinks, NormalisesAcceptedLinks) {
    struct Case {
        std::string_view link;
        std::string_view expected;
    };
    const Case cases[] = {
        {"https://Example.COM", "https://example.com/"},
        {"  http://example.com:80/a/./b/../c?q=a b#frag ment\n",
         "http://example.com/a/c?q=a%20b#frag%20ment"},
        {"HTTPS://example.com:8443/x", "https://example.com:8443/x"},
        {"https://example.com:443/", "https://example.com/"},
        {"https:\\\\example.com\\docs\\page", "https://example.com/docs/page"},
        {"http://bücher.example/ü", "http://xn--bcher-kva.example/%C3%BC"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"https://example.com/a/..", "https://example.com/"},
        {"https://:@example.com/", "https://example.com/"},
    };
    for (const auto& test_case : cases) {
        auto normal = normalize_web_link(test_case.link);
        ASSERT_TRUE(normal) << test_case.link << ": " << normal.error();
        EXPECT_EQ(*normal, test_case.expected) << test_case.link;
    }
}

TEST(WebLinks, RefusesWithTheRightSentence) {
    struct Case {
        std::string_view link;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", NOT_A_URL},
        {"docs/readme.md", NOT_A_URL},
        {"/absolute/path", NOT_A_URL},
        {"http://", NOT_A_URL},
        {"https://exa mple.com/", NOT_A_URL},
        {"http://example.com:99999/", NOT_A_URL},
        {"http://256.1.1.1/", NOT_A_URL},
        {"file:///etc/passwd", NOT_A_WEB_LINK},
        {"mailto:someone@example.com", NOT_A_WEB_LINK},
        {"javascript:alert(1)", NOT_A_WEB_LINK},
        {"C:Work", NOT_A_WEB_LINK},
        {"https://user@example.com/", NOT_A_WEB_LINK},
        {"https://user:secret@example.com/", NOT_A_WEB_LINK},
        {"https://:secret@example.com/", NOT_A_WEB_LINK},
        {"https://::@example.com/", NOT_A_WEB_LINK},
        {"http:/::@9/\x06", NOT_A_WEB_LINK},
    };
    for (const auto& test_case : cases) {
        auto normal = normalize_web_link(test_case.link);
        ASSERT_FALSE(normal) << test_case.link << " gave " << *normal;
        EXPECT_EQ(normal.error(), test_case.expected) << test_case.link;
    }
}

TEST(WebLinks, OpensOnlyTheNormalForm) {
    RecordingOpener opener;
    ASSERT_TRUE(open_web_link("https://Example.com", opener));
    EXPECT_EQ(open_web_link("https://user:pw@example.com", opener).error(), NOT_A_WEB_LINK);
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.com/"});
}

}  // namespace
}  // namespace quillet
