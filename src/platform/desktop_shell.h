// The desktop shell: the program's window "main" with its web view, the embedded front end, the
// command bridge, events, native dialogs and the single-instance guard, behind the shell interface
// that start-up drives. The only code that knows GTK and WebKit lives below this folder.
#pragma once

#include <chrono>

#include "app/assets.h"
#include "app/startup.h"

namespace quillet::platform {

// How long a page may take to settle unsaved edits when a signal asks the program to end.
inline constexpr std::chrono::milliseconds SIGNAL_CLOSE_DEADLINE{5000};

class DesktopShell : public app::Shell {
public:
    // `assets` is the front end to serve; it must outlive the shell.
    explicit DesktopShell(const app::AssetTable* assets) : m_assets(assets) {}

    // Runs the web-view runtime check (platform/setup_dialogs.h); WebKitGTK is a library the
    // program links, so it passes without a prompt. Then installs the Secret Service keyring as
    // the keyring of the process (ai/keyring.h) and returns true; false when the user declined
    // the runtime's set-up.
    bool ensure_runtime() override;
    // Checks that the front end has its entry page; "The embedded front end has no /index.html."
    // otherwise. Any thread (start-up runs it on its context thread).
    Result<void> build_context() override;
    // A later launch hands over to the running one and returns success at once. Otherwise starts
    // GTK, runs hooks.setup, creates the hidden window "main" and runs the main loop until the
    // window is gone. SIGTERM, SIGINT and SIGHUP close the window as its close button does, and
    // after SIGNAL_CLOSE_DEADLINE even when the page has not let it go. Fails with the setup's
    // sentence unchanged, "cannot open the display.", or the guard's and the window's own
    // sentences. Call once, on the main thread.
    Result<void> run(const app::ShellHooks& hooks) override;

private:
    const app::AssetTable* m_assets;
};

}  // namespace quillet::platform
