// The command bridge between the page and the program: the script message handler that receives
// the shell object's calls, and the event sink that delivers back-end events into the page. Calls
// are accepted only while the window shows a page of the program's own origin (the shell object
// itself exists only in that top frame); every reply and event reaches the page as a function
// argument or message value, never as script text built from data.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/json_value.h"
#include "base/result.h"

namespace quillet::platform {

// Sends the answer to one call back to the page, exactly once: the result's JSON text, or the
// failure sentence (the command table answers with a commands::CommandReply, turned into this).
// Any thread.
using ReplyToPage = std::function<void(Result<std::string>)>;

// One call from the page.
struct CommandCall {
    std::string name;
    json::JsonValue args;
    ReplyToPage reply;
};

// The sentence of a call from anywhere but the program's own page.
inline constexpr char FOREIGN_CALLER[] = "Commands are accepted only from the Quillet window.";

// Window operations that the page may ask for; run on the GTK thread.
struct WindowOperations {
    std::function<void()> show;
    std::function<void()> destroy;
};

// Delivers events to the page of one web view. Created before the window exists; events emitted
// before attach() or after detach() are dropped. emit() is callable from any thread.
class PageEvents {
public:
    // `payload_json` is compact JSON ("null" for an event without payload).
    void emit(std::string event, std::string payload_json);

    // Starts and stops delivery. GTK thread.
    void attach(WebKitWebView* view);
    void detach();

    // Calls the page's delivery function with (name, payload JSON); `done` receives true when a
    // page listener took the event, false when none did or the page could not be reached. GTK
    // thread.
    void deliver(const std::string& event, const std::string& payload_json,
                 std::function<void(bool taken)> done);

    // Hands the window's close request to the page; `done` receives true when a page close
    // handler took it. GTK thread.
    void request_close(std::function<void(bool taken)> done);

private:
    // Calls `body` in the page with `arguments` (a floating a{sv} or nullptr); `done` receives
    // whether it returned true.
    void call_page(const char* body, GVariant* arguments, std::function<void(bool)> done);

    WebKitWebView* m_view = nullptr;  // GTK thread only
};

// Installs the shell object's user script and the message handler on `manager`. `view` is the web
// view whose page may call; `dispatch` receives every command call (GTK thread) and answers each
// one, an unknown name included, through the call's reply. Everything captured must live as long as
// the view. GTK thread.
void install_script_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                           std::function<void(CommandCall)> dispatch, WindowOperations window);

}  // namespace quillet::platform
