// The test host's side of the application: events fanned out to Server-Sent-Event streams,
// scripted native dialogs answered from a queue, and a log of what the fakes saw. These fakes
// exist only in the test host; the desktop program never contains them.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "runtime/shell.h"

namespace quillet::test_host {

// One open event stream. Messages are queued from any thread; the stream's writer, on the
// server's thread, takes them and waits on `wake` when there are none.
struct EventSubscriber {
    explicit EventSubscriber(asio::io_context& context)
        : wake(context, asio::steady_timer::time_point::max()) {}
    std::mutex mutex;
    std::deque<std::string> pending;  // guarded by mutex; each a complete "event:/data:" block
    asio::steady_timer wake;          // touched only on the server's thread
};

// Dialog answers queued by the tests and what the dialogs were asked. Thread-safe.
class ScriptedDialogs : public runtime::Dialogs {
public:
    // Queues answers: "yes", "no", "cancel", a path string, or null (a cancelled picker).
    void queue(std::vector<json::JsonValue> answers);
    std::optional<std::string> choose_directory(const std::string& title) override;
    std::optional<std::string> choose_file(const std::string& title,
                                           const runtime::FileTypeFilter& filter) override;
    runtime::ConfirmAnswer confirm(const std::string& title, const std::string& text,
                                   runtime::ConfirmButtons buttons) override;
    // {"kind","title","text"} of every dialog shown, in order, as a JSON array.
    json::JsonValue seen() const;

private:
    // The next answer, or null when none is queued (an unanswered dialog counts as cancelled).
    json::JsonValue next(const char* kind, const std::string& title, const std::string& text);
    std::optional<std::string> pick(const char* kind, const std::string& title);

    mutable std::mutex m_mutex;
    std::deque<json::JsonValue> m_answers;              // guarded by m_mutex
    json::JsonValue m_seen = json::JsonValue::array();  // guarded by m_mutex
};

// The headless window "main": it has nothing to show, so its requests do nothing.
class HostWindow : public runtime::ShellWindow {
public:
    std::string label() const override { return std::string(runtime::MAIN_WINDOW_LABEL); }
    void show() override {}
    void unminimize() override {}
    void set_focus() override {}
};

class HostApp;

// The opener fake: records what would have been opened (the target as given) and reports
// success. Whether a URL scheme has a handler is the desktop's real answer.
class RecordingOpener : public DefaultOpener {
public:
    explicit RecordingOpener(HostApp& app) : m_app(app) {}
    Result<void> open(const std::string& target) override;
    bool url_protocol_registered(std::string_view scheme) override;

private:
    HostApp& m_app;
};

// The console fake: opens no terminal. It records every command as launched; a command that is
// waited for (a sign-in) runs headless, with its output discarded, and its exit code counts.
class RecordingConsoles : public ConsoleLauncher {
public:
    explicit RecordingConsoles(HostApp& app) : m_app(app) {}
    Result<void> open(const ProcessCommand& command) override;
    std::expected<int, ConsoleFailure> run(
        const ProcessCommand& command,
        std::optional<std::chrono::steady_clock::time_point> deadline,
        std::shared_ptr<ProcessCancel> cancel) override;

private:
    HostApp& m_app;
};

// The tool fake: starts nothing and records each tool as launched.
class RecordingTools : public ToolStarter {
public:
    explicit RecordingTools(HostApp& app) : m_app(app) {}
    Result<void> start(const ProcessCommand& command) override;

private:
    HostApp& m_app;
};

class HostApp : public runtime::ShellApp {
public:
    explicit HostApp(asio::io_context& context) : m_context(context) {}

    void emit(std::string_view event, std::string payload_json) override;
    runtime::WindowHandle window(std::string_view label) override;
    runtime::Dialogs& dialogs() override { return m_dialogs; }
    ScriptedDialogs& scripted_dialogs() { return m_dialogs; }
    DefaultOpener& opener() override { return m_opener; }
    ConsoleLauncher& consoles() override { return m_consoles; }
    ToolStarter& tools() override { return m_tools; }

    // Registers a new event stream. Server thread.
    std::shared_ptr<EventSubscriber> subscribe();
    // Items opened with the default application and tools launched, as the opener and launcher
    // fakes record them.
    void record_opened(std::string item);
    // A launch as {"program","args","cwd"}.
    void record_launched(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd);
    // {"dialogs":[…],"opened":[…],"launched":[{"program","args","cwd"}…]} as compact JSON.
    std::string log_json() const;

private:
    asio::io_context& m_context;
    ScriptedDialogs m_dialogs;
    RecordingOpener m_opener{*this};
    RecordingConsoles m_consoles{*this};
    RecordingTools m_tools{*this};
    std::shared_ptr<HostWindow> m_window = std::make_shared<HostWindow>();
    mutable std::mutex m_mutex;
    std::vector<std::weak_ptr<EventSubscriber>> m_subscribers;  // guarded by m_mutex
    std::vector<std::string> m_opened;                          // guarded by m_mutex
    std::vector<json::JsonValue> m_launched;                    // guarded by m_mutex
};

}  // namespace quillet::test_host
