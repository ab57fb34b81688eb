// The desktop shell with a page of test probes instead of the front end: the real window, scheme,
// bridge, events, dialogs, setup hook and command table, driven by tests/desktop/pages and a few
// probe commands that write what the page saw to probe.log in QUILLET_DATA_DIR or reach the shell
// the way back-end code does. Built only for the tests.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "app/assets.h"
#include "app/startup.h"
#include "base/json_codec.h"
#include "commands/dispatch.h"
#include "platform/desktop_shell.h"

namespace {

using quillet::json::JsonValue;
using namespace quillet;

std::mutex g_log_mutex;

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
        std::lock_guard lock(g_log_mutex);
        std::ofstream(std::string(std::getenv("QUILLET_DATA_DIR")) + "/probe.log", std::ios::app)
            << text_argument(call.arguments, "line") << "\n";
        call.reply(CommandReply::success("null"));
        return true;
    }
    if (call.command == "probe_emit") {
        call.reply(CommandReply::success("null"));
        const JsonValue* payload = call.arguments.find("payload");
        environment.app.emit(text_argument(call.arguments, "event"),
                             json::write_json(payload != nullptr ? *payload : JsonValue::null()));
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
