// The desktop program with the real front end, whose page a test script can run JavaScript in:
// start-up, shell, setup hook and command table are the program's own (app::run), and the setup
// hook also opens the FIFO `page-scripts` in QUILLET_DATA_DIR, which the test creates. Each line
// written to it is "<id> <base64 of the body of an async function>"; the body runs in the page
// of the window "main" and the line "<id> <JSON of its result>" (or "<id> !<error>") is appended
// to page-scripts.log in the same folder. Tests read where things are and what the page shows
// this way, while the pointer and the keys they test come from the display server. Built only for
// the tests; the shipped program has no such hook.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/assets.h"
#include "app/startup.h"
#include "platform/desktop_shell.h"
#include "runtime/runtime.h"

namespace {

using namespace quillet;

std::string data_folder() {
    const char* data = std::getenv("QUILLET_DATA_DIR");
    return data != nullptr ? data : "";
}

void append_answer(const std::string& id, const std::string& answer) {
    std::string line = id + " " + answer;
    // One answer is one line, whatever an error message holds.
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    std::ofstream(data_folder() + "/page-scripts.log", std::ios::app) << line << "\n";
}

// The web view of the first top-level window that holds one.
WebKitWebView* page_view() {
    GList* windows = gtk_window_list_toplevels();
    WebKitWebView* view = nullptr;
    for (GList* item = windows; item != nullptr && view == nullptr; item = item->next) {
        GtkWidget* child =
            GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
        if (child != nullptr && WEBKIT_IS_WEB_VIEW(child))
            view = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(windows);
    return view;
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::string id = *static_cast<std::string*>(data);
    delete static_cast<std::string*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value == nullptr) {
        append_answer(id, std::string("!") + (error != nullptr ? error->message : "no result"));
        g_clear_error(&error);
        return;
    }
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    append_answer(id, json != nullptr ? json : "null");
    g_free(json);
    g_object_unref(value);
}

void run_line(const std::string& line) {
    size_t space = line.find(' ');
    if (space == std::string::npos || space == 0)
        return;
    std::string id = line.substr(0, space);
    gsize length = 0;
    guchar* decoded = g_base64_decode(line.c_str() + space + 1, &length);
    std::string body(reinterpret_cast<const char*>(decoded), length);
    g_free(decoded);
    WebKitWebView* view = page_view();
    if (view == nullptr) {
        append_answer(id, "!no page yet");
        return;
    }
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_script_done,
                                                   new std::string(id));
}

gboolean on_script_lines(GIOChannel* channel, GIOCondition, gpointer) {
    for (;;) {
        gchar* text = nullptr;
        gsize length = 0;
        GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
        if (status != G_IO_STATUS_NORMAL) {
            g_free(text);
            return status == G_IO_STATUS_AGAIN ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        }
        std::string line(text, length);
        g_free(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        run_line(line);
    }
}

// Opened for reading and writing, so the FIFO never reports its end when a writer closes it.
void watch_script_fifo() {
    std::string path = data_folder() + "/page-scripts";
    struct stat info{};
    if (stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode))
        return;
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    GIOChannel* channel = g_io_channel_unix_new(fd);
    g_io_channel_set_encoding(channel, nullptr, nullptr);
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    g_io_add_watch(channel, G_IO_IN, on_script_lines, nullptr);
    g_io_channel_unref(channel);
}

// The desktop shell, whose setup hook also starts watching the FIFO on the main loop.
class ScriptedShell : public app::Shell {
public:
    ScriptedShell() : m_shell(&app::embedded_asset_table()) {}
    bool ensure_runtime() override { return m_shell.ensure_runtime(); }
    Result<void> build_context() override { return m_shell.build_context(); }
    Result<void> run(const app::ShellHooks& hooks) override {
        app::ShellHooks scripted = hooks;
        scripted.setup = [setup = hooks.setup](const runtime::AppHandle& handle) {
            watch_script_fifo();
            return setup(handle);
        };
        return m_shell.run(scripted);
    }

private:
    platform::DesktopShell m_shell;
};

}  // namespace

int main() {
    if (data_folder().empty() || data_folder()[0] != '/') {
        std::fputs("scripted desktop: QUILLET_DATA_DIR must be an absolute folder\n", stderr);
        return 2;
    }
    ScriptedShell shell;
    int status = app::run(shell);
    runtime::Runtime::shared().shutdown();
    return status;
}
