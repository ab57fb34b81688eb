// The desktop shell's life: hand over to a running instance or take the guard, start GTK, run the
// setup hook, create the window "main" and run the main loop until the window is gone. Commands
// are served only after setup has returned, because the window (and with it the page) does not
// exist before.
#include "platform/desktop_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <memory>
#include <utility>

#include "commands/invocation.h"
#include "platform/desktop_app.h"
#include "platform/keyring/secret_service_keyring.h"
#include "platform/main_window.h"
#include "platform/setup_dialogs.h"
#include "platform/single_instance.h"

namespace quillet::platform {
namespace {

// Turns a call from the page into the dispatcher's invocation. Unknown names are answered here
// with the dispatcher's own sentence.
std::function<void(CommandCall)> make_dispatch(const app::ShellHooks& hooks,
                                               commands::CommandEnvironment environment,
                                               std::shared_ptr<DesktopApp> desktop) {
    return [dispatch = hooks.dispatch, environment = std::move(environment),
            desktop = std::move(desktop)](CommandCall call) {
        std::string name = call.name;
        ReplyToPage reply = call.reply;
        commands::Invocation invocation{.command = std::move(call.name),
                                        .arguments = std::move(call.args),
                                        .window = desktop->window(runtime::MAIN_WINDOW_LABEL),
                                        .reply = [reply](commands::CommandReply answer) {
                                            if (answer.ok())
                                                reply(std::move(answer.text));
                                            else
                                                reply(fail(std::move(answer.text)));
                                        }};
        if (!dispatch(environment, std::move(invocation)))
            reply(fail(commands::command_not_found_error(name)));
    };
}

// A logout, `kill` or Ctrl+C ends the program the way closing its window does. GLib turns each
// signal into an event of the main loop, so the close runs on the GTK thread, not in a handler.
void close_on_exit_signals(MainWindow* window) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                static_cast<MainWindow*>(data)->close_within(SIGNAL_CLOSE_DEADLINE);
                return G_SOURCE_CONTINUE;
            },
            window);
    }
}

// A file picker has no owner window and outlives the main window; destroyed, it answers as
// cancelled, so the command waiting for it ends and does not hold the runtime's shutdown.
void destroy_remaining_dialogs() {
    GList* windows = gtk_window_list_toplevels();
    // Destroying one window may destroy others of the list (its transient children).
    for (GList* item = windows; item != nullptr; item = item->next)
        g_object_ref(item->data);
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_DIALOG(item->data))
            gtk_widget_destroy(GTK_WIDGET(item->data));
    }
    g_list_free_full(windows, g_object_unref);
}

}  // namespace

bool DesktopShell::ensure_runtime() {
    if (!ensure_desktop_web_runtime())
        return false;
    set_app_keyring(make_secret_service_keyring());
    return true;
}

Result<void> DesktopShell::build_context() {
    if (m_assets == nullptr || app::find_asset(*m_assets, "/index.html") == nullptr)
        return fail("The embedded front end has no /index.html.");
    return {};
}

Result<void> DesktopShell::run(const app::ShellHooks& hooks) {
    SingleInstance::Role role = SingleInstance::Role::Primary;
    std::unique_ptr<SingleInstance> guard = TRY(SingleInstance::acquire(role));
    if (role == SingleInstance::Role::HandedOver)
        return {};

    g_set_prgname("quillet");
    g_set_application_name("Quillet");
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open the display.");

    // The application outlives everything that may use it: command tasks and the reconciliation
    // worker are never joined and may still emit after the window has gone.
    static auto* desktop = new std::shared_ptr<DesktopApp>(std::make_shared<DesktopApp>());
    runtime::AppHandle handle(*desktop);
    std::shared_ptr<runtime::AppState> state = TRY(hooks.setup(handle));
    // The web view keeps its data below the database folder that setup has just opened.
    if (!state || !state->workspace)
        return fail("The workspace was not opened.");
    std::string database_dir = state->workspace->data_folder().string();

    auto on_load = [page_load = hooks.page_load](WebKitLoadEvent event) {
        if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED)
            return;
        runtime::WindowHandle window = (*desktop)->window(runtime::MAIN_WINDOW_LABEL);
        if (window)
            page_load(*window, event == WEBKIT_LOAD_FINISHED ? app::PageLoadEvent::Finished
                                                             : app::PageLoadEvent::Started);
    };
    MainWindow* window = TRY(MainWindow::create(
        m_assets, database_dir, &(*desktop)->page_events(),
        make_dispatch(hooks, commands::CommandEnvironment{state, handle}, *desktop), on_load));
    (*desktop)->set_main_window(window);
    guard->listen([second_instance = hooks.second_instance, handle] {
        // The later launch's arguments and working folder are not used.
        second_instance(handle, {}, {});
    });
    close_on_exit_signals(window);
    gtk_main();
    destroy_remaining_dialogs();
    (*desktop)->remove_open_console_folders();
    return {};
}

}  // namespace quillet::platform
