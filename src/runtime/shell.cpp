// The shell interface's default opener, for shells that open nothing.
#include "runtime/shell.h"

namespace quillet::runtime {

namespace {

class RefusingOpener : public DefaultOpener {
public:
    Result<void> open(const std::string&) override {
        return fail("No application is available to open this item.");
    }
};

}  // namespace

DefaultOpener& ShellApp::opener() {
    static RefusingOpener refusing;
    return refusing;
}

}  // namespace quillet::runtime
