// What the desktop shell needs from the rest of the program, and what it offers back: a setup
// step that runs once before the window exists, a command dispatcher, and an event sink through
// which the back end reaches the page. Keeps GTK out of the back end and the back end's types
// out of the window code.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/assets.h"
#include "base/json_value.h"
#include "base/result.h"

namespace quillet::platform {

// Delivers back-end events to the page. Any thread; an event emitted while no page listens is
// dropped.
class EventSink {
public:
    virtual ~EventSink() = default;
    // `payload_json` is compact JSON ("null" for an event without payload).
    virtual void emit(std::string event, std::string payload_json) = 0;
};

// Answers one command call exactly once: the result's JSON text, or the failure sentence. Any
// thread.
using CommandReply = std::function<void(Result<std::string>)>;

// One call from the page.
struct CommandCall {
    std::string name;
    json::JsonValue args;
    CommandReply reply;
};

struct DesktopBackend {
    // Runs once on the GTK thread before the window is created. Returns the database folder,
    // below which the web view keeps its data (local storage). A failure stops start-up with
    // "Quillet could not start" and the sentence.
    std::function<Result<std::string>(std::shared_ptr<EventSink> events)> setup;
    // Called on the GTK thread for every command; returns false when the name is no command.
    // Must not block.
    std::function<bool(CommandCall call)> dispatch;
};

struct DesktopOptions {
    const app::AssetTable* assets = nullptr;
    DesktopBackend backend;
};

// The whole desktop program: the single-instance hand-over, GTK start, setup, the window "main"
// and the event loop. Returns the process exit status (0 after the last window closed, 0 for a
// second launch that handed over, 1 after a start-up failure, reported on standard error).
int run_desktop(int argc, char** argv, DesktopOptions options);

}  // namespace quillet::platform
