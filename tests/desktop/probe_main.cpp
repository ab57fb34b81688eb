// The desktop shell with a page of test probes instead of the front end: the real window, scheme,
// bridge, events and dialogs, driven by tests/desktop/pages and a handful of probe commands that
// write what the page saw to probe.log in QUILLET_DATA_DIR. Built only for the tests.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/assets.h"
#include "base/json_codec.h"
#include "platform/desktop_backend.h"
#include "platform/gtk_dialogs.h"

namespace {

using quillet::Result;
using quillet::json::JsonValue;
using namespace quillet::platform;

std::string g_data_dir;
std::shared_ptr<EventSink> g_events;
std::mutex g_log_mutex;
GtkDialogs g_dialogs([] { return static_cast<GtkWindow*>(nullptr); });

std::string text_argument(const JsonValue& args, std::string_view key) {
    const JsonValue* value = args.is_object() ? args.find(key) : nullptr;
    return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

std::string optional_path_json(const Result<std::optional<std::string>>& path) {
    if (!path)
        return quillet::json::write_json(JsonValue::string("error: " + path.error()));
    return *path ? quillet::json::write_json(JsonValue::string(**path)) : "null";
}

bool dispatch(CommandCall call) {
    if (call.name == "probe_echo") {
        const JsonValue* value = call.args.find("value");
        call.reply(quillet::json::write_json(
            JsonValue::object({{"echo", value != nullptr ? *value : JsonValue::null()}})));
        return true;
    }
    if (call.name == "probe_log") {
        std::lock_guard lock(g_log_mutex);
        std::ofstream(g_data_dir + "/probe.log", std::ios::app)
            << text_argument(call.args, "line") << "\n";
        call.reply(std::string("null"));
        return true;
    }
    if (call.name == "probe_emit") {
        call.reply(std::string("null"));
        const JsonValue* payload = call.args.find("payload");
        g_events->emit(
            text_argument(call.args, "event"),
            quillet::json::write_json(payload != nullptr ? *payload : JsonValue::null()));
        return true;
    }
    if (call.name == "probe_choose_directory") {
        // A blocking step on its own thread, as the blocking pool would run it.
        std::thread([reply = call.reply] {
            reply(optional_path_json(
                g_dialogs.choose_directory("Choose a project source directory")));
        }).detach();
        return true;
    }
    if (call.name == "probe_confirm") {
        std::thread([reply = call.reply] {
            auto answer = g_dialogs.confirm("Allow the probe?", "Probe confirmation");
            std::string text = !answer                         ? answer.error()
                               : *answer == ConfirmAnswer::Yes ? "yes"
                               : *answer == ConfirmAnswer::No  ? "no"
                                                               : "cancel";
            reply(quillet::json::write_json(JsonValue::string(text)));
        }).detach();
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const char* data = std::getenv("QUILLET_DATA_DIR");
    if (data == nullptr || data[0] != '/') {
        std::fputs("desktop probe: QUILLET_DATA_DIR must be an absolute folder\n", stderr);
        return 2;
    }
    g_data_dir = data;
    DesktopOptions options;
    options.assets = &quillet::app::embedded_asset_table();
    options.backend.setup = [](std::shared_ptr<EventSink> events) -> Result<std::string> {
        g_events = std::move(events);
        return g_data_dir;
    };
    options.backend.dispatch = dispatch;
    return run_desktop(argc, argv, std::move(options));
}
