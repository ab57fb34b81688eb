// The window "main": a GTK window holding the web view that shows the embedded front end. It is
// created hidden with the dark theme and the page's background colour, so that it never paints
// white; the page (or, at the latest, the end of the page load) shows it.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/assets.h"
#include "base/result.h"
#include "platform/script_bridge.h"

namespace quillet::platform {

inline constexpr char WINDOW_TITLE[] = "Quillet";
inline constexpr int WINDOW_WIDTH = 1440;
inline constexpr int WINDOW_HEIGHT = 940;
inline constexpr int WINDOW_MIN_WIDTH = 960;
inline constexpr int WINDOW_MIN_HEIGHT = 640;

class MainWindow {
public:
    // Builds the hidden window and starts loading the start page. The web view keeps its data
    // (local storage) in `<database_dir>/webview`, created with mode 0700; fails with "Cannot
    // create the web view folder <path>: " followed by the system's text. Ending the window ends
    // the GTK main loop. GTK thread; the window lives until the program ends.
    // `on_load` receives every load event of the page (GTK thread).
    static Result<MainWindow*> create(const app::AssetTable* assets,
                                      const std::string& database_dir, PageEvents* events,
                                      std::function<void(CommandCall)> dispatch,
                                      std::function<void(WebKitLoadEvent)> on_load);

    // Window requests; each is harmless when the window is gone. GTK thread.
    void show();
    void unminimize();
    void set_focus();
    // Shows the window, leaves the minimised state and takes the focus. GTK thread.
    void show_and_focus();
    // Destroys the window, which ends the program. GTK thread; harmless when already gone.
    void destroy();
    // Closes the window as a window manager's close request does (the page may first settle
    // edits it has not saved), but destroys it once `deadline` has passed whatever the page does.
    // For an end asked from outside the window. GTK thread; harmless when already gone.
    void close_within(std::chrono::milliseconds deadline);
    // The GTK window, nullptr once destroyed; the owner of confirmations. GTK thread.
    GtkWindow* gtk_window() const { return m_window != nullptr ? GTK_WINDOW(m_window) : nullptr; }

private:
    MainWindow() = default;
    void request_close();

    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    PageEvents* m_events = nullptr;
    bool m_close_pending = false;
};

}  // namespace quillet::platform
