// The desktop program's shell interface; see desktop_app.h.
#include "platform/desktop_app.h"

#include "platform/gtk_thread.h"

namespace quillet::platform {
namespace {

// Runs `request` on the window on the GTK thread, when there is a window.
void on_window(const std::shared_ptr<std::atomic<MainWindow*>>& window,
               void (MainWindow::*request)()) {
    // The slot is read when the task runs, not when it is posted, so a window cleared in between
    // is seen as null. The captured shared_ptr keeps the slot itself alive until then.
    post_to_gtk([window, request] {
        if (MainWindow* main = window->load())
            (main->*request)();
    });
}

}  // namespace

void MainShellWindow::show() {
    on_window(m_window, &MainWindow::show);
}

void MainShellWindow::unminimize() {
    on_window(m_window, &MainWindow::unminimize);
}

void MainShellWindow::set_focus() {
    on_window(m_window, &MainWindow::set_focus);
}

DesktopDialogs::DesktopDialogs(std::shared_ptr<std::atomic<MainWindow*>> window)
    : m_dialogs([window] {
          // Reads the slot afresh on each call, because the dialogs are built while it still holds
          // null.
          MainWindow* main = window->load();
          return main != nullptr ? main->gtk_window() : nullptr;
      }) {}

std::optional<std::string> DesktopDialogs::choose_directory(const std::string& title) {
    auto chosen = m_dialogs.choose_directory(title);
    // A failed dialog and a cancelled one both come back as nullopt, so the caller cannot tell
    // them apart.
    return chosen ? *chosen : std::nullopt;
}

std::optional<std::string> DesktopDialogs::choose_file(const std::string& title,
                                                       const runtime::FileTypeFilter& filter) {
    auto chosen = m_dialogs.choose_file(title, filter.name, filter.extensions);
    return chosen ? *chosen : std::nullopt;
}

runtime::ConfirmAnswer DesktopDialogs::confirm(const std::string& title, const std::string& text,
                                               runtime::ConfirmButtons buttons) {
    auto answer = m_dialogs.confirm(text, title, buttons);
    if (answer)
        return *answer;
    // A failed dialog must still yield an answer: Cancel for the YesNoCancel set, No for the
    // others, and never Yes.
    return buttons == runtime::ConfirmButtons::YesNoCancel ? runtime::ConfirmAnswer::Cancel
                                                           : runtime::ConfirmAnswer::No;
}

// m_window is declared before m_dialogs and so is initialised first; in the other order the
// dialogs would copy a shared_ptr not yet constructed.
DesktopApp::DesktopApp()
    : m_window(std::make_shared<std::atomic<MainWindow*>>(nullptr)), m_dialogs(m_window) {}

void DesktopApp::emit(std::string_view event, std::string payload_json) {
    m_events.emit(std::string(event), std::move(payload_json));
}

runtime::WindowHandle DesktopApp::window(std::string_view label) {
    if (label != runtime::MAIN_WINDOW_LABEL || m_window->load() == nullptr)
        return nullptr;
    // The handle shares the slot, not the window pointer, so it may outlive the window.
    return std::make_shared<MainShellWindow>(m_window);
}

}  // namespace quillet::platform
