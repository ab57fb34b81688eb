// The navigation rules of the window and the origin check of the command bridge.
#include <gtest/gtest.h>

#include "app/app_origin.h"

namespace quillet::app {
namespace {

// Fixed URI strings go through is_app_origin_uri and classify_navigation, and the answers are
// compared with tables. The first check looks at the URI alone; the second also takes the target,
// so one URI can get different verdicts. The tests share no state and can run in any order.
TEST(AppOrigin, OnlyTheProgramsOwnPagesAreItsOrigin) {
    EXPECT_TRUE(is_app_origin_uri("quillet://app"));
    EXPECT_TRUE(is_app_origin_uri("quillet://app/"));
    EXPECT_TRUE(is_app_origin_uri("quillet://app/index.html?x=1#y"));
    for (const char* other :
         {"quillet://app.example/", "quillet://app@evil/", "quillet://apps/",
          "quillet://other/index.html", "quillet:app/", "http://app/", "file:///quillet://app/", "",
          "about:blank", "https://quillet://app/"})
        EXPECT_FALSE(is_app_origin_uri(other)) << other;
}

TEST(AppOrigin, NavigationVerdicts) {
    using enum NavigationVerdict;
    using enum NavigationTarget;
    struct Case {
        const char* uri;
        NavigationTarget target;
        NavigationVerdict verdict;
    };
    // Schemes match whole and without regard to case: "HTTP:" opens externally, "httpx:" is
    // refused.
    const Case cases[] = {
        {"quillet://app/index.html", MainFrame, Allow},
        {"quillet://app/help.html", SubFrame, Allow},
        {"quillet://app/index.html", NewWindow, Refuse},  // never a second window
        {"https://example.com/", MainFrame, OpenExternally},
        {"HTTP://example.com/", MainFrame, OpenExternally},
        {"https://example.com/", NewWindow, OpenExternally},
        {"https://example.com/", SubFrame, Refuse},  // a frame never opens the browser
        {"file:///etc/passwd", MainFrame, Refuse},
        {"file:///etc/passwd", NewWindow, Refuse},
        {"data:text/html,<script>1</script>", MainFrame, Refuse},
        {"javascript:alert(1)", MainFrame, Refuse},
        {"about:blank", SubFrame, Refuse},
        {"mailto:someone@example.com", MainFrame, Refuse},
        {"quillet://evil/", MainFrame, Refuse},
        {"httpx://example.com/", MainFrame, Refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_navigation(c.uri, c.target), c.verdict) << c.uri;
}

}  // namespace
}  // namespace quillet::app
