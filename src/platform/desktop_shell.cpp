// The desktop program's life: hand over to a running instance or take the guard, start GTK, run
// the back end's setup, create the window "main" and run the main loop until the window is gone.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "platform/desktop_backend.h"
#include "platform/main_window.h"
#include "platform/script_bridge.h"
#include "platform/single_instance.h"

namespace quillet::platform {
namespace {

int could_not_start(const std::string& error) {
    std::fprintf(stderr, "Quillet could not start: %s\n", error.c_str());
    return 1;
}

}  // namespace

int run_desktop(int argc, char** argv, DesktopOptions options) {
    SingleInstance::Role role = SingleInstance::Role::Primary;
    auto guard = SingleInstance::acquire(role);
    if (!guard)
        return could_not_start(guard.error());
    if (role == SingleInstance::Role::HandedOver)
        return 0;

    g_set_prgname("quillet");
    g_set_application_name("Quillet");
    if (!gtk_init_check(&argc, &argv))
        return could_not_start("cannot open the display.");

    // Event delivery outlives everything that may emit: worker threads are never joined.
    auto* events = new PageEvents();
    std::shared_ptr<EventSink> sink(events, [](EventSink*) {});
    auto database_dir = options.backend.setup(sink);
    if (!database_dir)
        return could_not_start(database_dir.error());
    auto window =
        MainWindow::create(options.assets, *database_dir, events, options.backend.dispatch);
    if (!window)
        return could_not_start(window.error());
    MainWindow* main_window = *window;
    (*guard)->listen([main_window] { main_window->show_and_focus(); });
    gtk_main();
    return 0;
}

}  // namespace quillet::platform
