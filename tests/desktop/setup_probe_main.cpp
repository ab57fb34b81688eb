// The runtime check's real GTK prompts and progress dialog with a scripted probe that answers false
// until a marker file exists, and a worker that reports its first step and then waits for the test
// to let it finish. Start-up goes on to a shell that only creates the data folder, so the test can
// tell a declined check (status 0, no data folder) from one that passed. Logs the map
// notification of each top-level window ("map:<title>") and the worker's and the check's steps to
// $QUILLET_SETUP_LOG. Built only for the tests.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "app/startup.h"
#include "platform/runtime_setup/runtime_check.h"
#include "platform/setup_dialogs.h"

namespace {

using namespace quillet;
using namespace quillet::platform;

std::mutex g_log_mutex;

std::filesystem::path setup_folder() {
    return std::getenv("QUILLET_SETUP_DIR");
}

void append_log(const std::string& line) {
    std::lock_guard lock(g_log_mutex);
    std::ofstream(std::getenv("QUILLET_SETUP_LOG"), std::ios::app) << line << "\n";
}

gboolean on_map_event(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    GObject* object = count > 0 ? static_cast<GObject*>(g_value_get_object(&params[0])) : nullptr;
    if (object != nullptr && GTK_IS_WINDOW(object)) {
        const char* title = gtk_window_get_title(GTK_WINDOW(object));
        append_log("map:" + std::string(title != nullptr ? title : ""));
    }
    return TRUE;
}

// A window's close request as the window manager sends it ("close-request:<title>"), logged
// before the window's own handler decides.
gboolean on_delete_event(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    GObject* object = count > 0 ? static_cast<GObject*>(g_value_get_object(&params[0])) : nullptr;
    if (object != nullptr && GTK_IS_WINDOW(object)) {
        const char* title = gtk_window_get_title(GTK_WINDOW(object));
        append_log("close-request:" + std::string(title != nullptr ? title : ""));
    }
    return TRUE;
}

class MarkerProbe final : public WebRuntimeProbe {
public:
    bool webview2_available() const override {
        return std::filesystem::exists(setup_folder() / "installed");
    }
};

// Logs each prompt before it shows and installs the map hook once GTK is up.
class LoggingPrompts final : public SetupPrompts {
public:
    PromptAnswer ask(std::string_view text, PromptIcon icon) override {
        append_log(icon == PromptIcon::Information ? "prompt:first" : "prompt:retry");
        if (!m_hooked) {
            m_hooked = true;
            // The prompt starts GTK; the hook needs the widget class, so it is added just before.
            if (gtk_init_check(nullptr, nullptr)) {
                g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0,
                                           on_map_event, nullptr, nullptr);
                g_signal_add_emission_hook(g_signal_lookup("delete-event", GTK_TYPE_WIDGET), 0,
                                           on_delete_event, nullptr, nullptr);
            }
        }
        PromptAnswer answer = m_prompts.ask(text, icon);
        append_log(answer == PromptAnswer::Yes ? "answer:yes" : "answer:no");
        return answer;
    }
    int32_t show_progress(SetupDialogState& state) override {
        int32_t result = m_prompts.show_progress(state);
        append_log("progress-closed");
        return result;
    }

private:
    GtkSetupPrompts m_prompts;
    bool m_hooked = false;
};

void fake_worker(SetupSender sender) {
    append_log("worker-start");
    sender.send(SetupStatus{STATUS_DOWNLOADING});
    // Bounded: a test that never lets the worker finish ends it through its own time limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!std::filesystem::exists(setup_folder() / "finish") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ofstream(setup_folder() / "installed") << "yes";
    append_log("worker-end");
    sender.send(SetupDone{{}});
}

class SetupProbeShell final : public app::Shell {
public:
    bool ensure_runtime() override {
        MarkerProbe probe;
        LoggingPrompts prompts;
        RuntimeCheck check{
            probe, prompts, platform::live_environment(),
            [](const std::filesystem::path&) -> Result<void> { return fail("unsigned"); },
            fake_worker};
        bool available = ensure_webview2_runtime(check);
        append_log(available ? "runtime:yes" : "runtime:no");
        return available;
    }
    Result<void> build_context() override { return {}; }
    Result<void> run(const app::ShellHooks&) override {
        std::filesystem::create_directories(std::getenv("QUILLET_DATA_DIR"));
        append_log("started");
        return {};
    }
};

}  // namespace

int main() {
    SetupProbeShell shell;
    return app::run(shell);
}
