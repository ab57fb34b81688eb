// The private scheme's request handler. Only GET requests for the program's own host are
// answered; a path is percent-decoded before lookup so that file names with spaces resolve.
#include "platform/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "app/app_origin.h"
#include "platform/glib/gobject_ptr.h"

namespace quillet::platform {
namespace {

// Answers the web view's requests for embedded assets from a table in memory.
// register_asset_scheme ties answer to the scheme and passes the table along as the callback's
// data. A request then meets a chain of checks (origin and method, path decoding, table lookup),
// and the first that fails ends it through refuse with error code 404. A request that passes them
// gets a 200 response with its own headers.
void refuse(WebKitURISchemeRequest* request, const std::string& message) {
    GErrorPtr error(
        g_error_new_literal(g_quark_from_static_string("quillet-assets"), 404, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
    const auto* table = static_cast<const app::AssetTable*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A missing URI is tested as an empty string, while a missing method counts as GET.
    if (!app::is_app_origin_uri(uri != nullptr ? uri : "") ||
        (method != nullptr && g_strcmp0(method, "GET") != 0)) {
        refuse(request, "Not found");
        return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    // Decoding turns /my%20page.html into /my page.html. GLib returns null for a malformed escape
    // and for %00, so such a path is refused before any lookup.
    GCharPtr path(g_uri_unescape_string(raw_path != nullptr ? raw_path : "/", nullptr));
    if (!path) {
        refuse(request, "Not found");
        return;
    }
    auto served = app::serve_asset(*table, path.get());
    if (!served) {
        refuse(request, served.error());
        return;
    }
    // The stream reads the string's buffer in place, so the body moves to the heap, where it
    // outlasts this function. Only body is moved from; content_type and is_html stay usable below.
    auto* copy = new std::string(std::move(served->body));
    GObjectPtr<GInputStream> stream(
        G_INPUT_STREAM(g_memory_input_stream_new_from_bytes(g_bytes_new_with_free_func(
            copy->data(), copy->size(),
            [](gpointer owned) { delete static_cast<std::string*>(owned); }, copy))));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(copy->size())));
    std::string type(served->content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (served->is_html) {
        std::string policy(app::CONTENT_SECURITY_POLICY);
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const app::AssetTable* table) {
    std::string scheme(app::APP_SCHEME);
    // The table travels as untyped, mutable callback data; answer casts it back to const. The null
    // last argument leaves WebKit nothing to free, so the table stays the caller's.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer,
                                           const_cast<app::AssetTable*>(table), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quillet::platform
