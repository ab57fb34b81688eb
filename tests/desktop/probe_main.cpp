// The desktop shell with a page of test probes instead of the front end: the real window, scheme,
// bridge, events, dialogs, setup hook and command table, driven by tests/desktop/pages and a few
// probe commands that write what the page saw to probe.log in QUILLET_DATA_DIR or reach the shell
// the way back-end code does (dialogs, events, consoles). The probe also logs when a window maps,
// and lets the page wait for a window to map or for a navigation to be decided, so that the tests
// follow events, not the clock. Built only for the tests.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/assets.h"
#include "app/startup.h"
#include "base/json_codec.h"
#include "base/process.h"
#include "commands/dispatch.h"
#include "platform/desktop_shell.h"

namespace {

using quillet::json::JsonValue;
using namespace quillet;

std::mutex g_log_mutex;

void append_log(const std::string& line) {
    std::lock_guard lock(g_log_mutex);
    std::ofstream(std::string(std::getenv("QUILLET_DATA_DIR")) + "/probe.log", std::ios::app)
        << line << "\n";
}

// Things that happened on the main loop (a window titled so-and-so mapped, a navigation to an
// address was decided) and the page's calls that wait for one of them. Only the main loop reads
// or writes these.
struct Happenings {
    std::set<std::string> seen;
    std::multimap<std::string, commands::ReplyChannel> waiting;

    void happened(const std::string& what) {
        seen.insert(what);
        auto [first, last] = waiting.equal_range(what);
        std::vector<commands::ReplyChannel> replies;
        for (auto it = first; it != last; ++it)
            replies.push_back(std::move(it->second));
        waiting.erase(first, last);
        for (commands::ReplyChannel& reply : replies)
            reply(commands::CommandReply::success("null"));
    }
    void wait_for(const std::string& what, commands::ReplyChannel reply) {
        if (seen.contains(what))
            reply(commands::CommandReply::success("null"));
        else
            waiting.emplace(what, std::move(reply));
    }
};

Happenings& happenings() {
    static auto* all = new Happenings();
    return *all;
}

// The display server's map notification of a top-level window ("map:<title>" in the log).
gboolean on_map_event(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    GObject* object = count > 0 ? static_cast<GObject*>(g_value_get_object(&params[0])) : nullptr;
    if (object == nullptr || !GTK_IS_WINDOW(object))
        return TRUE;
    const char* title = gtk_window_get_title(GTK_WINDOW(object));
    std::string what = "map:" + std::string(title != nullptr ? title : "");
    append_log(what);
    happenings().happened(what);
    return TRUE;
}

// A navigation policy request; the shell's own handler decides it during the same emission, so
// the decision is recorded once the emission is over.
gboolean on_decide_policy(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    if (count < 3)
        return TRUE;
    auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&params[2]));
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return TRUE;
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1]));
    WebKitURIRequest* request = webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(decision));
    const char* uri = webkit_uri_request_get_uri(request);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            happenings().happened(*static_cast<std::string*>(data));
            return G_SOURCE_REMOVE;
        },
        new std::string("decided:" + std::string(uri != nullptr ? uri : "")),
        [](gpointer data) { delete static_cast<std::string*>(data); });
    return TRUE;
}

void watch_main_loop() {
    // A signal exists once its class has been initialised; the view class is not yet.
    g_type_class_ref(GTK_TYPE_WIDGET);
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, on_map_event,
                               nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                               on_decide_policy, nullptr, nullptr);
}

std::string text_argument(const JsonValue& args, std::string_view key) {
    const JsonValue* value = args.is_object() ? args.find(key) : nullptr;
    return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

bool probe_dispatch(const commands::CommandEnvironment& environment, commands::Invocation&& call) {
    using commands::CommandReply;
    if (call.command == "probe_echo") {
        const JsonValue* value = call.arguments.find("value");
        call.reply(CommandReply::success(json::write_json(
            JsonValue::object({{"echo", value != nullptr ? *value : JsonValue::null()}}))));
        return true;
    }
    if (call.command == "probe_log") {
        append_log(text_argument(call.arguments, "line"));
        call.reply(CommandReply::success("null"));
        return true;
    }
    // Answers once a window with this title has mapped (at once when one already has).
    if (call.command == "probe_await_map") {
        happenings().wait_for("map:" + text_argument(call.arguments, "title"),
                              std::move(call.reply));
        return true;
    }
    // Answers once the shell has decided a navigation to exactly this address.
    if (call.command == "probe_await_decision") {
        happenings().wait_for("decided:" + text_argument(call.arguments, "url"),
                              std::move(call.reply));
        return true;
    }
    if (call.command == "probe_emit") {
        call.reply(CommandReply::success("null"));
        const JsonValue* payload = call.arguments.find("payload");
        environment.app.emit(text_argument(call.arguments, "event"),
                             json::write_json(payload != nullptr ? *payload : JsonValue::null()));
        return true;
    }
    // Opens a console in the desktop's terminal running `script` with /bin/sh, as launching an
    // agent for the user does; answers once it is started.
    if (call.command == "probe_console_open") {
        ProcessCommand command{"/bin/sh",
                               {"-c", text_argument(call.arguments, "script")},
                               std::getenv("QUILLET_DATA_DIR"),
                               ProcessEnvironment::of_this_process()};
        Result<void> opened = environment.app.consoles().open(command);
        call.reply(opened ? CommandReply::success("null") : CommandReply::failure(opened.error()));
        return true;
    }
    if (call.command == "probe_confirm") {
        // A blocking step on a thread of its own, as the blocking pool runs one.
        std::thread([app = environment.app, reply = call.reply] {
            runtime::ConfirmAnswer answer = app.dialogs().confirm(
                "Probe confirmation", "Allow the probe?", runtime::ConfirmButtons::YesNoCancel);
            const char* text = answer == runtime::ConfirmAnswer::Yes  ? "yes"
                               : answer == runtime::ConfirmAnswer::No ? "no"
                                                                      : "cancel";
            reply(CommandReply::success(json::write_json(JsonValue::string(text))));
        }).detach();
        return true;
    }
    return commands::invoke_handler(environment, std::move(call));
}

}  // namespace

int main() {
    const char* data = std::getenv("QUILLET_DATA_DIR");
    if (data == nullptr || data[0] != '/') {
        std::fputs("desktop probe: QUILLET_DATA_DIR must be an absolute folder\n", stderr);
        return 2;
    }
    platform::DesktopShell shell(&app::embedded_asset_table());
    app::ReconciliationThread reconciliation;
    app::ShellHooks hooks;
    hooks.setup = [&reconciliation](const runtime::AppHandle& handle) {
        // Runs on the main loop's thread once the display is open and before the window exists.
        watch_main_loop();
        return app::setup_app(handle, app::DataDirEnvironment::from_process(), reconciliation);
    };
    hooks.dispatch = probe_dispatch;
    hooks.page_load = app::on_page_load;
    hooks.second_instance = app::on_second_instance;
    Result<void> ran = shell.run(hooks);
    reconciliation.stop();
    runtime::Runtime::shared().shutdown();
    if (!ran) {
        std::fprintf(stderr, "Quillet could not start: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
