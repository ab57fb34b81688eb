// The desktop program: start-up drives the desktop shell, which serves the embedded front end.
#include "app/assets.h"
#include "app/startup.h"
#include "platform/desktop_shell.h"

int main() {
    quillet::platform::DesktopShell shell(&quillet::app::embedded_asset_table());
    return quillet::app::run(shell);
}
