// Navigation rules of the program's window; see app_origin.h.
#include "app/app_origin.h"

#include <string>

namespace quillet::app {
namespace {

// Sorts navigation addresses into those that stay, open outside or are refused.
// classify_navigation tests the program's own origin first, then the web schemes with this
// comparison, which lowers only `text`, so `prefix` must be given in lower case.
bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

bool is_app_origin_uri(std::string_view uri) {
    std::string origin_slash = std::string(APP_ORIGIN) + "/";
    return uri == APP_ORIGIN || uri.starts_with(origin_slash);
}

NavigationVerdict classify_navigation(std::string_view uri, NavigationTarget target) {
    if (is_app_origin_uri(uri))
        return target == NavigationTarget::NewWindow ? NavigationVerdict::Refuse
                                                     : NavigationVerdict::Allow;
    bool web = starts_with_ascii_case(uri, "http://") || starts_with_ascii_case(uri, "https://");
    // A web address in a sub-frame falls through to Refuse.
    if (web && target != NavigationTarget::SubFrame)
        return NavigationVerdict::OpenExternally;
    return NavigationVerdict::Refuse;
}

}  // namespace quillet::app
