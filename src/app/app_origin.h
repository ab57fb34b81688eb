// The program's own origin and the rule for every navigation of its window. The page is served
// under a private URL scheme, and only pages at that origin may reach the command bridge; links
// to the web go to the default browser and everything else is refused.
#pragma once

#include <string_view>

namespace quillet::app {

// The private scheme and the one origin that serves the front end.
inline constexpr std::string_view APP_SCHEME = "quillet";
inline constexpr std::string_view APP_ORIGIN = "quillet://app";
// The page the window opens.
inline constexpr std::string_view APP_START_URL = "quillet://app/index.html";

// True when the address is a page at the program's own origin ("quillet://app/..." exactly;
// "quillet://app.example/" or "quillet://app@host/" are other origins).
bool is_app_origin_uri(std::string_view uri);

enum class NavigationVerdict {
    Allow,           // stay: a page of the program's own origin
    OpenExternally,  // refuse here, hand the address to the default browser
    Refuse,          // refuse silently
};

enum class NavigationTarget { MainFrame, SubFrame, NewWindow };

// What to do with a navigation to `uri`. Own-origin pages are allowed in the window's frames (a
// new window is never opened, so an own-origin new window is refused); http and https addresses
// of the main frame or of a new window open in the default browser; frames never load web pages,
// and every other scheme (file, data, about, javascript, ...) is refused.
NavigationVerdict classify_navigation(std::string_view uri, NavigationTarget target);

}  // namespace quillet::app
