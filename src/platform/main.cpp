// The desktop program. Its window shell is not part of this build yet, so start-up stops where
// the shell would be built, with the usual fatal message and status.
#include "app/startup.h"

namespace {

class UnavailableDesktopShell : public quillet::app::Shell {
public:
    bool ensure_runtime() override { return true; }
    quillet::Result<void> build_context() override { return {}; }
    quillet::Result<void> run(const quillet::app::ShellHooks&) override {
        return quillet::fail("the desktop window is not available in this build yet");
    }
};

}  // namespace

int main() {
    UnavailableDesktopShell shell;
    return quillet::app::run(shell);
}
