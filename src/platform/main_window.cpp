// The window "main"; see main_window.h. Navigation rules: only the program's own pages load here,
// web links open in the default browser, new windows are never created.
#include "platform/main_window.h"

#include <gdk/gdkx.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cerrno>

#include "app/app_origin.h"
#include "base/os_error.h"
#include "platform/asset_scheme.h"
#include "platform/external_opener.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/shell_script.h"

namespace quillet::platform {
namespace {

constexpr GdkRGBA BACKGROUND = {23.0 / 255.0, 24.0 / 255.0, 25.0 / 255.0, 1.0};
constexpr char WINDOW_CSS[] = "window, window.background { background-color: #171819; }";
// How long a close request waits for the page to say whether it handles it.
constexpr guint CLOSE_ANSWER_TIMEOUT_MS = 3000;

Result<void> ensure_private_dir(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("Cannot create the web view folder " + path + ": " + last_os_error_text());
    if (chmod(path.c_str(), 0700) != 0)
        return fail("Cannot create the web view folder " + path + ": " + last_os_error_text());
    return {};
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
        const char* uri = webkit_uri_request_get_uri(request);
        bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
        // Subresources (scripts, styles, images) are governed by the content-security policy;
        // a document of another origin never becomes the main frame.
        if (main_frame && !app::is_app_origin_uri(uri != nullptr ? uri : ""))
            webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* raw_uri = webkit_uri_request_get_uri(request);
    std::string uri = raw_uri != nullptr ? raw_uri : "";
    // WebKit does not say which frame a navigation action is for. Frames cannot load anything
    // but the program's own pages (the policy's frame-src is 'none'), so treat every navigation
    // action as the main frame's.
    app::NavigationTarget target = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                       ? app::NavigationTarget::NewWindow
                                       : app::NavigationTarget::MainFrame;
    switch (app::classify_navigation(uri, target)) {
        case app::NavigationVerdict::Allow:
            webkit_policy_decision_use(decision);
            break;
        case app::NavigationVerdict::OpenExternally:
            webkit_policy_decision_ignore(decision);
            (void)open_with_default_application(uri);
            break;
        case app::NavigationVerdict::Refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // the program has one window
}

WebKitWebContext* make_context(const std::string& webview_dir) {
    GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (webview_dir + "/data").c_str(),
        "base-cache-directory", (webview_dir + "/cache").c_str(), nullptr)));
    return webkit_web_context_new_with_website_data_manager(data.get());
}

}  // namespace

Result<MainWindow*> MainWindow::create(const app::AssetTable* assets,
                                       const std::string& database_dir, PageEvents* events,
                                       std::function<void(CommandCall)> dispatch,
                                       std::function<void(WebKitLoadEvent)> on_load) {
    if (mkdir(database_dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("Cannot create the web view folder " + database_dir + ": " +
                    last_os_error_text());
    std::string webview_dir = database_dir + "/webview";
    TRY(ensure_private_dir(webview_dir));

    auto* self = new MainWindow();
    self->m_events = events;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), WINDOW_CSS, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    self->m_window = window;
    gtk_window_set_title(GTK_WINDOW(window), WINDOW_TITLE);
    gtk_window_set_default_size(GTK_WINDOW(window), WINDOW_WIDTH, WINDOW_HEIGHT);
    GdkGeometry hints{};
    hints.min_width = WINDOW_MIN_WIDTH;
    hints.min_height = WINDOW_MIN_HEIGHT;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    GObjectPtr<WebKitWebContext> context(make_context(webview_dir));
    register_asset_scheme(context.get(), assets);
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), nullptr));
    self->m_view = view;
    webkit_web_view_set_background_color(view, &BACKGROUND);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    install_script_bridge(content.get(), view, std::move(dispatch),
                          WindowOperations{.show = [self] { self->show_and_focus(); },
                                           .destroy = [self] { self->destroy(); }});
    events->attach(view);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect_data(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            (*static_cast<std::function<void(WebKitLoadEvent)>*>(data))(event);
        }),
        new std::function<void(WebKitLoadEvent)>(std::move(on_load)),
        +[](gpointer data, GClosure*) {
            delete static_cast<std::function<void(WebKitLoadEvent)>*>(data);
        },
        G_CONNECT_DEFAULT);
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<MainWindow*>(data)->request_close();
                         return TRUE;
                     }),
                     self);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* main = static_cast<MainWindow*>(data);
                         main->m_events->detach();
                         main->m_window = nullptr;
                         main->m_view = nullptr;
                         gtk_main_quit();
                     }),
                     self);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));  // the window itself stays hidden
    std::string start(app::APP_START_URL);
    webkit_web_view_load_uri(view, start.c_str());
    return self;
}

void MainWindow::show() {
    if (m_window != nullptr)
        gtk_widget_show(m_window);
}

void MainWindow::unminimize() {
    if (m_window != nullptr)
        gtk_window_deiconify(GTK_WINDOW(m_window));
}

void MainWindow::set_focus() {
    if (m_window == nullptr)
        return;
    // A request from another process (a second launch) comes with no input event of ours, so
    // present with the display server's current time: an older time would let the focus
    // request lose against whatever took the focus last.
    guint32 now = GDK_CURRENT_TIME;
    GdkWindow* native = gtk_widget_get_window(m_window);
    if (native != nullptr && GDK_IS_X11_WINDOW(native))
        now = gdk_x11_get_server_time(native);
    gtk_window_present_with_time(GTK_WINDOW(m_window), now);
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void MainWindow::show_and_focus() {
    show();
    unminimize();
    set_focus();
}

void MainWindow::destroy() {
    if (m_window != nullptr)
        gtk_widget_destroy(m_window);
}

void MainWindow::close_within(std::chrono::milliseconds deadline) {
    if (m_window == nullptr)
        return;
    // The window object lives until the program ends, so the timer may hold it.
    g_timeout_add(
        static_cast<guint>(deadline.count()),
        [](gpointer data) -> gboolean {
            static_cast<MainWindow*>(data)->destroy();
            return G_SOURCE_REMOVE;
        },
        this);
    request_close();
}

// The page decides: when it listens for close requests it gets one and destroys the window itself
// when it is ready. When no listener takes the request (the bundle failed to load, the page is
// gone) or the page does not answer in time, the window closes at once.
void MainWindow::request_close() {
    struct CloseState {
        MainWindow* window;
        bool settled = false;
    };
    auto state = std::make_shared<CloseState>(CloseState{this});
    auto* timeout_state = new std::shared_ptr<CloseState>(state);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, CLOSE_ANSWER_TIMEOUT_MS,
        [](gpointer data) -> gboolean {
            auto& close = **static_cast<std::shared_ptr<CloseState>*>(data);
            if (!close.settled) {
                close.settled = true;
                close.window->destroy();
            }
            return G_SOURCE_REMOVE;
        },
        timeout_state,
        [](gpointer data) { delete static_cast<std::shared_ptr<CloseState>*>(data); });
    m_events->request_close([state](bool taken) {
        if (state->settled)
            return;
        state->settled = true;
        if (!taken)
            state->window->destroy();
    });
}

}  // namespace quillet::platform
