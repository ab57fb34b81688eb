// Event fan-out, scripted dialogs and the fakes' log of the test host.
#include "test_host/host_app.h"

#include <asio/post.hpp>

#include "base/json_codec.h"
#include "platform/default_apps/default_apps.h"

namespace quillet::test_host {

// Answers dialogs from a script, passes events to the open streams and logs what the fakes were
// asked to do. Answers queued here are taken in order by next(), which the pickers and confirm()
// all go through. An event is copied into the pending queue of each live subscriber, whose timer
// is then cancelled on the server's thread to wake its writer. The opener, console and tool fakes
// report back to HostApp, and log_json() joins their records with the dialogs' own. The dialogs
// and HostApp each guard their state with a separate mutex.
void ScriptedDialogs::queue(std::vector<json::JsonValue> answers) {
    std::lock_guard lock(m_mutex);
    for (auto& answer : answers)
        m_answers.push_back(std::move(answer));
}

// The dialog is logged before an answer is looked for, so an unanswered one still shows in the
// log. Answers go out by order, not by kind: with "yes" queued, a directory picker shown first
// uses it up, and a later confirm gets null.
json::JsonValue ScriptedDialogs::next(const char* kind, const std::string& title,
                                      const std::string& text) {
    std::lock_guard lock(m_mutex);
    json::JsonValue entry = json::JsonValue::object();
    entry.set("kind", json::JsonValue::string(kind));
    entry.set("title", json::JsonValue::string(title));
    entry.set("text", json::JsonValue::string(text));
    m_seen.items().push_back(std::move(entry));
    if (m_answers.empty())
        return json::JsonValue::null();
    json::JsonValue answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

// The three confirm words count as a cancelled picker, but the answer is used up all the same.
// Null and other non-strings also give nullopt.
std::optional<std::string> ScriptedDialogs::pick(const char* kind, const std::string& title) {
    json::JsonValue answer = next(kind, title, "");
    if (!answer.is_string())
        return std::nullopt;
    const std::string& text = answer.as_string();
    if (text == "yes" || text == "no" || text == "cancel")
        return std::nullopt;
    return text;
}

std::optional<std::string> ScriptedDialogs::choose_directory(const std::string& title) {
    return pick("directory", title);
}

std::optional<std::string> ScriptedDialogs::choose_file(const std::string& title,
                                                        const runtime::FileTypeFilter&) {
    return pick("file", title);
}

// The buttons are not logged; they only decide what a dismissal means. A queued "cancel" gives No
// for a YesNo dialog and Cancel for the others.
runtime::ConfirmAnswer ScriptedDialogs::confirm(const std::string& title, const std::string& text,
                                                runtime::ConfirmButtons buttons) {
    json::JsonValue answer = next("confirm", title, text);
    if (answer.is_string() && answer.as_string() == "yes")
        return runtime::ConfirmAnswer::Yes;
    if (answer.is_string() && answer.as_string() == "no")
        return runtime::ConfirmAnswer::No;
    // Cancel, a stray path or no answer at all: the dialog was dismissed.
    return buttons == runtime::ConfirmButtons::YesNo ? runtime::ConfirmAnswer::No
                                                     : runtime::ConfirmAnswer::Cancel;
}

json::JsonValue ScriptedDialogs::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

// The payload must be on one line, because a line break would end the data field. Event "saved"
// with payload {} becomes "event: saved", "data: {}" and the blank line that ends a message.
void HostApp::emit(std::string_view event, std::string payload_json) {
    std::string block = "event: " + std::string(event) + "\ndata: " + payload_json + "\n\n";
    std::lock_guard lock(m_mutex);
    // The list holds only weak pointers, so streams that have ended are dropped here, at the next
    // event, and need no unsubscribe call.
    std::erase_if(m_subscribers, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : m_subscribers) {
        // The last owner may let go on another thread after the pruning above, so the lock can
        // still fail. Once held, the pointer keeps the subscriber alive through the push and the
        // posted wake.
        std::shared_ptr<EventSubscriber> subscriber = weak.lock();
        if (!subscriber)
            continue;
        {
            std::lock_guard pending_lock(subscriber->mutex);
            subscriber->pending.push_back(block);
        }
        // The timer belongs to the server's thread, so the cancel is posted there. It comes after
        // the push, so a woken writer finds the block; a writer that was not waiting checks
        // pending before it waits again.
        asio::post(m_context, [subscriber] { subscriber->wake.cancel(); });
    }
}

runtime::WindowHandle HostApp::window(std::string_view label) {
    return label == runtime::MAIN_WINDOW_LABEL ? m_window : nullptr;
}

// The caller holds the only owning reference and must keep it while the stream is open. Events
// emitted earlier are not replayed.
std::shared_ptr<EventSubscriber> HostApp::subscribe() {
    auto subscriber = std::make_shared<EventSubscriber>(m_context);
    std::lock_guard lock(m_mutex);
    m_subscribers.push_back(subscriber);
    return subscriber;
}

Result<void> RecordingOpener::open(const std::string& target) {
    m_app.record_opened(target);
    return {};
}

bool RecordingOpener::url_protocol_registered(std::string_view scheme) {
    return platform::url_protocol_registered(scheme);
}

Result<void> RecordingTools::start(const ProcessCommand& command) {
    m_app.record_launched(command.program, command.arguments, command.working_folder);
    return {};
}

void HostApp::record_opened(std::string item) {
    std::lock_guard lock(m_mutex);
    m_opened.push_back(std::move(item));
}

// The JSON is built before the lock is taken, which is then held only for the append.
void HostApp::record_launched(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd) {
    json::JsonValue arguments = json::JsonValue::array();
    for (const std::string& argument : args)
        arguments.items().push_back(json::JsonValue::string(argument));
    json::JsonValue launch = json::JsonValue::object();
    launch.set("program", json::JsonValue::string(program));
    launch.set("args", std::move(arguments));
    launch.set("cwd", json::JsonValue::string(cwd));
    std::lock_guard lock(m_mutex);
    m_launched.push_back(std::move(launch));
}

// Leaves the same record as a tool start, so the log does not tell the two apart.
Result<void> RecordingConsoles::open(const ProcessCommand& command) {
    m_app.record_launched(command.program, command.arguments, command.working_folder);
    return {};
}

// The launch is recorded before the process runs, so a failed start appears in the log too. A
// non-zero exit code is a normal result here, not a failure.
std::expected<int, ConsoleFailure> RecordingConsoles::run(
    const ProcessCommand& command, std::optional<std::chrono::steady_clock::time_point> deadline,
    std::shared_ptr<ProcessCancel> cancel) {
    m_app.record_launched(command.program, command.arguments, command.working_folder);
    RunLimits limits;
    limits.deadline = deadline;
    limits.cancel = std::move(cancel);
    auto run = run_process(command, std::nullopt, limits);
    if (run)
        return run->exit_code;
    switch (run.error().kind) {
        case ProcessFailureKind::TimedOut:
            return std::unexpected(ConsoleFailure{ConsoleFailureKind::TimedOut, {}});
        case ProcessFailureKind::Cancelled:
            return std::unexpected(ConsoleFailure{ConsoleFailureKind::Cancelled, {}});
        case ProcessFailureKind::Start:
            return std::unexpected(ConsoleFailure{ConsoleFailureKind::Start, run.error().detail});
        case ProcessFailureKind::Io:
        case ProcessFailureKind::OutputTooLarge:
            break;
    }
    // A console shows its output instead of keeping it, so output problems do not end the run;
    // a headless stand-in that could not read it reports the command as failed.
    return CONSOLE_CLOSED_EXIT_CODE;
}

// The dialogs are read before m_mutex is taken, so the two mutexes are not held together. The log
// is therefore not one single moment: a dialog shown in between can be absent while a later launch
// is present.
std::string HostApp::log_json() const {
    json::JsonValue log = json::JsonValue::object();
    log.set("dialogs", m_dialogs.seen());
    std::lock_guard lock(m_mutex);
    json::JsonValue opened = json::JsonValue::array();
    for (const auto& item : m_opened)
        opened.items().push_back(json::JsonValue::string(item));
    json::JsonValue launched = json::JsonValue::array();
    for (const auto& item : m_launched)
        launched.items().push_back(item);
    log.set("opened", std::move(opened));
    log.set("launched", std::move(launched));
    return json::write_json(log);
}

}  // namespace quillet::test_host
