// What the back end needs of the program's shell, kept behind a small interface so that the
// desktop window and the loopback test host both plug in: emitting events to the front end,
// finding a window by label and showing it, and the native dialogs.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/console.h"
#include "base/task_context.h"
#include "integrations/tool_launch.h"
#include "integrations/web_links.h"
#include "runtime/dialogs.h"

namespace quillet::runtime {

// The one window of the program.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// The events of the back end (declared with the subsystems' seam, which sends them too).
using quillet::ASSISTANT_CHANGED_EVENT;
using quillet::ASSISTANT_FILES_CHANGED_EVENT;
using quillet::LIBRARY_CHANGED_EVENT;
using quillet::MAINTENANCE_ERROR_EVENT;

// A window of the shell. Requests that fail are ignored by the callers, so they return nothing.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    virtual std::string label() const = 0;
    virtual void show() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
};

using WindowHandle = std::shared_ptr<ShellWindow>;

// The shell's side of the application. Implementations are thread-safe.
class ShellApp {
public:
    virtual ~ShellApp() = default;
    // Sends an event with its compact JSON payload ("null" for none) to every window. Failures
    // are ignored.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // The window with that label, or nullptr.
    virtual WindowHandle window(std::string_view label) = 0;
    virtual Dialogs& dialogs() = 0;
    // Opens files, folders and links with their default application. Shells without one (test
    // fakes) keep this answer, which refuses every item.
    virtual DefaultOpener& opener();
    // Opens commands in console windows. Shells without a terminal (test fakes) keep this answer,
    // which refuses every command.
    virtual ConsoleLauncher& consoles();
    // Starts windowless tools. Shells that start nothing (test fakes) keep this answer, which
    // refuses every tool.
    virtual ToolStarter& tools();
};

// A clonable handle to the application that may be moved to other threads and used there.
class AppHandle {
public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<ShellApp> app) : m_app(std::move(app)) {}

    // Emits the event; a handle without an application drops it.
    void emit(std::string_view event, std::string payload_json) const {
        if (m_app)
            m_app->emit(event, std::move(payload_json));
    }
    WindowHandle window(std::string_view label) const {
        return m_app ? m_app->window(label) : nullptr;
    }
    // Requires a handle with an application.
    Dialogs& dialogs() const { return m_app->dialogs(); }
    // Requires a handle with an application.
    DefaultOpener& opener() const { return m_app->opener(); }
    // Requires a handle with an application.
    ConsoleLauncher& consoles() const { return m_app->consoles(); }
    // Requires a handle with an application.
    ToolStarter& tools() const { return m_app->tools(); }
    bool valid() const { return m_app != nullptr; }

private:
    std::shared_ptr<ShellApp> m_app;
};

}  // namespace quillet::runtime
