// Native dialogs for the commands: the folder picker, the file picker and the Yes/No/Cancel
// warning confirmation. Each dialog is built and shown on the GTK thread without a nested main
// loop; the blocking step that asked waits for the answer on its own pool thread, so other
// commands and the window keep running meanwhile.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "runtime/dialogs.h"

namespace quillet::platform {

class GtkDialogs {
public:
    // `owner` returns the window that owns confirmations (nullptr when it is gone); called on the
    // GTK thread.
    explicit GtkDialogs(std::function<GtkWindow*()> owner) : m_owner(std::move(owner)) {}

    // A folder picker with only its title set: no owner window, no starting folder. Returns the
    // chosen folder (as UTF-8; bytes that are not UTF-8 become U+FFFD), or nullopt on cancel.
    // Blocking: call from a pool thread; on the GTK thread it fails with "A dialog cannot be
    // awaited on the window thread."
    Result<std::optional<std::string>> choose_directory(const std::string& title);

    // An open-file picker with one filter named `filter_name` listing `extensions` (without dots,
    // matched in any case; no filter when the list is empty), no starting folder. Returns the
    // chosen file or nullopt on cancel. Blocking, as above.
    Result<std::optional<std::string>> choose_file(const std::string& title,
                                                   const std::string& filter_name,
                                                   const std::vector<std::string>& extensions);

    // A warning message box owned by the window, titled `caption`, with the buttons Yes, No and
    // Cancel and Cancel the default (YesNoCancel; closing it counts as Cancel), or Yes and No with
    // No the default (YesNo; closing it counts as No). Blocking, as above.
    Result<runtime::ConfirmAnswer> confirm(const std::string& text, const std::string& caption,
                                           runtime::ConfirmButtons buttons);

private:
    std::function<GtkWindow*()> m_owner;
};

}  // namespace quillet::platform
