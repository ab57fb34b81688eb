// The desktop program's side of the back end's shell interface: event emission into the page,
// the window "main" by label, native GTK dialogs and the default-application opener. One instance
// lives for the whole process; command tasks and the reconciliation worker hold handles to it on
// their own threads.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/external_opener.h"
#include "platform/gtk_dialogs.h"
#include "platform/main_window.h"
#include "platform/script_bridge.h"
#include "runtime/shell.h"

namespace quillet::platform {

// The window "main" as the back end sees it. Requests made on other threads are carried to the
// GTK thread; requests for a window that is gone do nothing.
class MainShellWindow : public runtime::ShellWindow {
public:
    explicit MainShellWindow(std::shared_ptr<std::atomic<MainWindow*>> window)
        : m_window(std::move(window)) {}
    std::string label() const override { return std::string(runtime::MAIN_WINDOW_LABEL); }
    void show() override;
    void unminimize() override;
    void set_focus() override;

private:
    std::shared_ptr<std::atomic<MainWindow*>> m_window;
};

// The native dialogs behind the back end's dialog interface. Every method blocks its (pool)
// thread until the user answers; called on the GTK thread it answers "cancelled" at once instead
// of dead-locking.
class DesktopDialogs : public runtime::Dialogs {
public:
    explicit DesktopDialogs(std::shared_ptr<std::atomic<MainWindow*>> window);
    std::optional<std::string> choose_directory(const std::string& title) override;
    std::optional<std::string> choose_file(const std::string& title,
                                           const runtime::FileTypeFilter& filter) override;
    runtime::ConfirmAnswer confirm(const std::string& title, const std::string& text,
                                   runtime::ConfirmButtons buttons) override;

private:
    GtkDialogs m_dialogs;
};

class DesktopApp : public runtime::ShellApp {
public:
    DesktopApp();

    // Emits to the page of the window "main". Any thread.
    void emit(std::string_view event, std::string payload_json) override;
    // The window "main" while it exists, else nullptr. Any thread.
    runtime::WindowHandle window(std::string_view label) override;
    runtime::Dialogs& dialogs() override { return m_dialogs; }
    // GIO's default applications for files, folders and links. Any thread.
    DefaultOpener& opener() override { return m_opener; }
    // x-terminal-emulator. Any thread.
    ConsoleLauncher& consoles() override { return m_consoles; }
    // Detached tools in sessions of their own. Any thread.
    ToolStarter& tools() override { return m_tools; }

    // GTK thread: the window once created, and nullptr again when it is destroyed.
    void set_main_window(MainWindow* window) { m_window->store(window); }
    PageEvents& page_events() { return m_events; }
    // At exit: removes the private folders of consoles whose command is still running (the
    // consoles themselves stay open). The application object itself is never destroyed.
    void remove_open_console_folders() { m_consoles.remove_open_console_folders(); }

private:
    std::shared_ptr<std::atomic<MainWindow*>> m_window;
    PageEvents m_events;
    DesktopDialogs m_dialogs;
    DesktopOpener m_opener;
    TerminalConsoleLauncher m_consoles;
    DetachedToolStarter m_tools;
};

}  // namespace quillet::platform
