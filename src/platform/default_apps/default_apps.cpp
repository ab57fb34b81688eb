// GIO's default handlers behind shell_open. A path is opened as its file URI; a URL by the handler
// of its scheme. The working folder is set in the launched child before it runs the application,
// which GIO's desktop-file launcher allows through its child set-up hook.
#include "platform/default_apps/default_apps.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/glib/gobject_ptr.h"

namespace quillet::platform {

namespace {

// Finds the GIO handler for a target and launches it, reducing a failure to one of three numbers
// in a fixed sentence. shell_open sorts the target into path, file URI, other URL or neither,
// looks up the handler, then launches it with the target as a URI. Numbers for stat failures come
// from code_of_errno and those for launch failures from code_of_error; both fall back to
// NO_ASSOCIATION. url_protocol_registered makes the same scheme lookup without launching.
constexpr int NOT_FOUND = 2;
constexpr int ACCESS_DENIED = 5;
constexpr int NO_ASSOCIATION = 31;

std::unexpected<std::string> association_error(int code) {
    return fail("The system could not open this item (association error " + std::to_string(code) +
                "). Check its default application.");
}

// ENOTDIR arises when a path runs through a plain file, as /tmp/a.txt/b does if a.txt is a file;
// nothing can exist there, so it gives 2 like ENOENT. An unlisted error such as ELOOP gives 31.
int code_of_errno(int error_number) {
    if (error_number == ENOENT || error_number == ENOTDIR)
        return NOT_FOUND;
    if (error_number == EACCES || error_number == EPERM)
        return ACCESS_DENIED;
    return NO_ASSOCIATION;
}

int code_of_error(const GError* error) {
    if (error == nullptr)
        return NO_ASSOCIATION;
    if (g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND))
        return NOT_FOUND;
    if (g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_ACCES) ||
        g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_PERM) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED))
        return ACCESS_DENIED;
    return NO_ASSOCIATION;
}

// Runs in the launched child between fork and exec: only async-signal-safe calls.
void enter_working_folder(gpointer folder) {
    // _exit leaves without running exit handlers or flushing stdio buffers, both of which the
    // child copied from its parent.
    if (chdir(static_cast<const char*>(folder)) != 0)
        _exit(127);
}

}  // namespace

Result<void> shell_open(const std::string& target,
                        const std::optional<std::string>& working_folder) {
    // c_str() would end at an embedded NUL, and a shorter name than the one given would be opened.
    if (target.empty() || target.find('\0') != std::string::npos)
        return association_error(NOT_FOUND);
    GObjectPtr<GAppInfo> handler;
    std::string uri;
    GCharPtr scheme(g_uri_parse_scheme(target.c_str()));
    if (target.front() == '/' || (scheme && g_ascii_strcasecmp(scheme.get(), "file") == 0)) {
        GObjectPtr<GFile> file(target.front() == '/' ? g_file_new_for_path(target.c_str())
                                                     : g_file_new_for_uri(target.c_str()));
        GCharPtr path(g_file_get_path(file.get()));
        struct stat status;
        // errno is meaningful only if stat ran; a URI without a local path stops before that and
        // gives 2.
        if (!path || stat(path.get(), &status) != 0)
            return association_error(path ? code_of_errno(errno) : NOT_FOUND);
        GError* raw_error = nullptr;
        handler.reset(g_file_query_default_handler(file.get(), nullptr, &raw_error));
        GErrorPtr error(raw_error);
        GCharPtr file_uri(g_file_get_uri(file.get()));
        uri = file_uri.get();
    } else if (scheme) {
        handler.reset(g_app_info_get_default_for_uri_scheme(scheme.get()));
        uri = target;
    } else {
        // Neither an absolute path nor a URL: a relative name, which has no meaning here.
        return association_error(NOT_FOUND);
    }
    if (!handler)
        return association_error(NO_ASSOCIATION);

    // A one-element list on the stack that borrows uri's buffer, so uri must stay alive and
    // unchanged until the launch call returns.
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    GError* raw_error = nullptr;
    gboolean started = FALSE;
    // Only desktop-file handlers offer the set-up hook; another kind of GAppInfo takes the plain
    // launch below, without the folder.
    if (working_folder && G_IS_DESKTOP_APP_INFO(handler.get())) {
        struct stat status;
        // Checked in the parent, where a bad folder can still be turned into an association number
        // for the caller.
        if (stat(working_folder->c_str(), &status) != 0)
            return association_error(code_of_errno(errno));
        if (!S_ISDIR(status.st_mode))
            return association_error(NOT_FOUND);
        started = g_desktop_app_info_launch_uris_as_manager(
            G_DESKTOP_APP_INFO(handler.get()), &uris, nullptr, G_SPAWN_SEARCH_PATH,
            enter_working_folder, const_cast<char*>(working_folder->c_str()), nullptr, nullptr,
            &raw_error);
    } else {
        started = g_app_info_launch_uris(handler.get(), &uris, nullptr, &raw_error);
    }
    GErrorPtr error(raw_error);
    if (!started)
        return association_error(code_of_error(error.get()));
    return {};
}

bool url_protocol_registered(std::string_view scheme) {
    if (scheme.empty())
        return false;
    std::string name(scheme);
    GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(name.c_str()));
    return handler != nullptr;
}

}  // namespace quillet::platform
