// The desktop program: start-up drives the desktop shell, which serves the embedded front end.
// Every background thread is stopped and joined before main returns, so that no step runs while
// the process tears down its libraries.
#include "app/assets.h"
#include "app/startup.h"
#include "platform/desktop_shell.h"
#include "runtime/runtime.h"

int main() {
    quillet::platform::DesktopShell shell(&quillet::app::embedded_asset_table());
    int status = quillet::app::run(shell);
    // Before the shell goes away: a late reply still finds it.
    quillet::runtime::Runtime::shared().shutdown();
    return status;
}
