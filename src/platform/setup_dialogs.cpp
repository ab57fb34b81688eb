// The runtime check's GTK windows. The progress dialog runs a main loop of its own until the
// state allows it to close; its timers pulse the bar and drain the worker's channel.
#include "platform/setup_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/glib/gobject_ptr.h"

namespace quillet::platform {
namespace {

// How often the dialog drains the worker's channel.
constexpr guint DRAIN_INTERVAL_MS = 100;
// What the progress dialog answers when it cannot be shown (E_FAIL).
constexpr int32_t DISPLAY_FAILED = static_cast<int32_t>(0x80004005u);

// The static runs gtk_init_check once; later calls return that first outcome, so a failed start is
// not tried again. Unlike gtk_init, the check reports a missing display instead of ending the
// program.
bool start_gtk() {
    static bool started = gtk_init_check(nullptr, nullptr);
    return started;
}

// Lets GTK unmap and free what was just destroyed before the caller goes on.
void flush_gtk() {
    // gtk_main_iteration blocks when nothing is queued, so the pending test comes before each
    // step.
    while (gtk_events_pending())
        gtk_main_iteration();
}

GtkWidget* wrapped_label(const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    return label;
}

// Joins the state, which makes the decisions, to the widgets: timer ticks and close requests go
// into SetupDialogState, and its orders come back through SetupDialogControls. Signal handlers and
// sources hold a raw `this`, so the object must not be copied or moved.
class ProgressDialog final : public SetupDialogControls {
public:
    explicit ProgressDialog(SetupDialogState& state) : m_state(state) {
        m_dialog = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(m_dialog), std::string(DIALOG_TITLE).c_str());
        gtk_window_set_resizable(GTK_WINDOW(m_dialog), FALSE);
        gtk_window_set_position(GTK_WINDOW(m_dialog), GTK_WIN_POS_CENTER);
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(m_dialog));
        gtk_box_set_spacing(GTK_BOX(area), 10);
        gtk_container_set_border_width(GTK_CONTAINER(m_dialog), 12);
        // The escaping lets a "&" or "<" in the instruction show as text instead of breaking the
        // markup.
        GCharPtr markup(g_markup_printf_escaped("<span size='large' weight='bold'>%s</span>",
                                                std::string(DIALOG_INSTRUCTION).c_str()));
        GtkWidget* instruction = wrapped_label("");
        gtk_label_set_markup(GTK_LABEL(instruction), markup.get());
        m_content = wrapped_label(std::string(DIALOG_FIRST_CONTENT));
        m_bar = gtk_progress_bar_new();
        GtkWidget* footer = wrapped_label(std::string(DIALOG_FOOTER));
        gtk_style_context_add_class(gtk_widget_get_style_context(footer), "dim-label");
        for (GtkWidget* child : {instruction, m_content, m_bar, footer})
            gtk_box_pack_start(GTK_BOX(area), child, FALSE, FALSE, 0);
        m_close = gtk_dialog_add_button(GTK_DIALOG(m_dialog), "_Close", GTK_RESPONSE_CLOSE);
        g_signal_connect(m_dialog, "response", G_CALLBACK(on_response), this);
        g_signal_connect(m_dialog, "delete-event", G_CALLBACK(on_delete), this);
        m_loop = g_main_loop_new(nullptr, FALSE);
    }
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;
    ~ProgressDialog() override {
        // Removed before the widgets go, because flush_gtk below runs the main context and a
        // source still attached could fire on a destroyed bar or button. An id of 0 has nothing to
        // remove.
        for (guint source : {m_pulse, m_drain, m_click}) {
            if (source != 0)
                g_source_remove(source);
        }
        gtk_widget_destroy(m_dialog);
        g_main_loop_unref(m_loop);
        flush_gtk();
    }

    void run() {
        gtk_widget_show_all(m_dialog);
        m_state.on_created(*this);
        // Polling keeps widget calls on the GTK thread. An event sent 30 ms after one tick waits
        // about 70 ms for the next.
        m_drain = g_timeout_add(DRAIN_INTERVAL_MS, on_drain, this);
        g_main_loop_run(m_loop);
    }

    void set_content(std::string_view text) override {
        gtk_label_set_text(GTK_LABEL(m_content), std::string(text).c_str());
    }
    // Only the button goes grey; the window manager's close request still arrives through
    // on_delete, so the state's answer is what keeps the dialog open.
    void enable_close(bool enabled) override { gtk_widget_set_sensitive(m_close, enabled); }
    void start_marquee(std::chrono::milliseconds interval) override {
        // The first interval stays in force; a second timer would pulse the bar at a double rate
        // and lose the first id.
        if (m_pulse == 0)
            m_pulse = g_timeout_add(static_cast<guint>(interval.count()), on_pulse, m_bar);
    }
    // Queued as an idle source, so the click runs after the caller has returned. A request made in
    // on_created thus waits for the loop to run; quitting a loop before its start would have no
    // effect. Repeated requests before the click merge into one.
    void post_close_click() override {
        if (m_click == 0)
            m_click = g_idle_add(on_click, this);
    }

private:
    void request_close() {
        if (m_state.on_button() == SetupDialogState::ButtonAnswer::Close)
            g_main_loop_quit(m_loop);
    }

    static void on_response(GtkDialog*, gint, gpointer self) {
        static_cast<ProgressDialog*>(self)->request_close();
    }
    // The window's close request never destroys the dialog; it counts as a press of Close.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<ProgressDialog*>(self)->request_close();
        // TRUE stops GTK's default handling, which would destroy a window that the timers and the
        // destructor still use.
        return TRUE;
    }
    static gboolean on_pulse(gpointer bar) {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
        return G_SOURCE_CONTINUE;
    }
    static gboolean on_drain(gpointer self) {
        auto* dialog = static_cast<ProgressDialog*>(self);
        dialog->m_state.on_timer(*dialog);
        return G_SOURCE_CONTINUE;
    }
    static gboolean on_click(gpointer self) {
        auto* dialog = static_cast<ProgressDialog*>(self);
        // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first: the destructor
        // must not remove a dead id, and a later post_close_click can queue again.
        dialog->m_click = 0;
        gtk_button_clicked(GTK_BUTTON(dialog->m_close));
        return G_SOURCE_REMOVE;
    }

    SetupDialogState& m_state;
    GtkWidget* m_dialog = nullptr;
    GtkWidget* m_content = nullptr;
    GtkWidget* m_bar = nullptr;
    GtkWidget* m_close = nullptr;
    GMainLoop* m_loop = nullptr;
    // Source ids; 0 means that none is attached.
    guint m_pulse = 0;
    guint m_drain = 0;
    guint m_click = 0;
};

}  // namespace

bool WebKitRuntimeProbe::webview2_available() const {
    // The library answers from its own build; a version of 0 would mean none was linked.
    return webkit_get_major_version() > 0;
}

PromptAnswer GtkSetupPrompts::ask(std::string_view text, PromptIcon icon) {
    if (!start_gtk())
        return PromptAnswer::No;
    // The fixed "%s" format keeps a percent sign in the text from being read as a conversion.
    GtkWidget* box = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL,
        icon == PromptIcon::Information ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR, GTK_BUTTONS_YES_NO,
        "%s", std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(PROMPT_TITLE).c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    // Yes is the default and holds the focus, so Return answers Yes as it would elsewhere.
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
    if (GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_YES))
        gtk_widget_grab_focus(yes);
    gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    flush_gtk();
    // Closing the box without choosing gives another response, which counts as No.
    return response == GTK_RESPONSE_YES ? PromptAnswer::Yes : PromptAnswer::No;
}

// 0 says only that the dialog ran until it was allowed to close, not that the set-up succeeded.
int32_t GtkSetupPrompts::show_progress(SetupDialogState& state) {
    if (!start_gtk())
        return DISPLAY_FAILED;
    ProgressDialog dialog(state);
    dialog.run();
    return 0;
}

bool ensure_desktop_web_runtime() {
    // Static because the copy of `settings` captured below still holds only a pointer to the
    // probe, which must outlive the worker.
    static WebKitRuntimeProbe probe;
    GtkSetupPrompts prompts;
    SetupSettings settings;
    settings.probe = &probe;
    RuntimeCheck check{
        probe, prompts, live_environment(),
        [](const std::filesystem::path& program) {
            return verify_installer_signature(program, ChildSettings{});
        },
        [settings](SetupSender sender) { webview2_setup_thread(std::move(sender), settings); }};
    return ensure_webview2_runtime(check);
}

}  // namespace quillet::platform
