// The web-view runtime check's windows on GTK: the Yes/No prompts and the progress dialog of a
// set-up attempt, shown on the thread that starts the program before the shell exists (the
// shell's own dialogs need its running main loop and do not serve here), and the probe of the
// linked WebKitGTK. GTK is started at the first prompt, after the check has changed the
// environment for the last time.
#pragma once

#include "platform/runtime_setup/runtime_check.h"

namespace quillet::platform {

// The web view is WebKitGTK, a library the program links: available when it reports its version.
class WebKitRuntimeProbe final : public WebRuntimeProbe {
public:
    bool webview2_available() const override;
};

// GTK message boxes and the progress dialog: a pulsing bar, the content line the state sets, and
// a Close button that (like the window's close request) is refused until the state has an outcome.
// Call on the program's main thread only, with no GTK main loop running.
class GtkSetupPrompts final : public SetupPrompts {
public:
    // No when GTK cannot start (no display).
    PromptAnswer ask(std::string_view text, PromptIcon icon) override;
    // 0 after the dialog has closed; E_FAIL's code (0x80004005 as a negative number) when GTK
    // cannot start.
    int32_t show_progress(SetupDialogState& state) override;
};

// The check with the probe above, these dialogs and the real worker; true: start-up goes on.
bool ensure_desktop_web_runtime();

}  // namespace quillet::platform
