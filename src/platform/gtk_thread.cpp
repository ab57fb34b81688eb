// Queueing work onto the GTK main loop.
#include "platform/gtk_thread.h"

#include <glib.h>

#include <utility>

namespace quillet::platform {

void post_to_gtk(std::function<void()> work) {
    // The source's destroy notify frees this box, not the callback, so work dropped before it runs
    // still releases its captures.
    auto* boxed = new std::function<void()>(std::move(work));
    // Default rather than idle priority keeps pending redraws from holding the work back.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quillet::platform
