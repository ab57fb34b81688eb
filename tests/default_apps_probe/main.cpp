// Runs one default-application request and prints its answer, for tests that need GIO to see a
// private set of applications (it reads the XDG variables once per process):
//   quillet-default-apps-probe open <target> [working folder]   prints "opened" or the sentence
//   quillet-default-apps-probe registered <scheme>              prints "yes" or "no"
#include <cstdio>
#include <optional>
#include <string>

#include "platform/default_apps/default_apps.h"

int main(int argc, char** argv) {
    std::string action = argc > 1 ? argv[1] : "";
    if (action == "open" && (argc == 3 || argc == 4)) {
        std::optional<std::string> folder;
        if (argc == 4)
            folder = argv[3];
        auto opened = quillet::platform::shell_open(argv[2], folder);
        std::printf("%s\n", opened ? "opened" : opened.error().c_str());
        return 0;
    }
    if (action == "registered" && argc == 3) {
        std::printf("%s\n", quillet::platform::url_protocol_registered(argv[2]) ? "yes" : "no");
        return 0;
    }
    std::fprintf(stderr,
                 "usage: quillet-default-apps-probe open <target> [folder] | "
                 "registered <scheme>\n");
    return 2;
}
