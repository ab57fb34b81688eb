// The script bridge; see script_bridge.h. A reply may come from any thread, long after the call:
// it is carried back to the GTK thread, turned into a JavaScript value from JSON data, and handed
// to the message's reply object.
#include "platform/script_bridge.h"

#include <map>
#include <optional>
#include <utility>

#include "app/app_origin.h"
#include "base/hash.h"
#include "base/json_codec.h"
#include "base/json_members.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/gtk_thread.h"
#include "platform/shell_script.h"

namespace quillet::platform {
namespace {

struct Bridge {
    WebKitWebView* view = nullptr;
    std::function<void(CommandCall)> dispatch;
    WindowOperations window;
};

// The reply object of one message and the JavaScript context that its answer is created in.
struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    // GTK thread. `envelope` is the JSON text {ok, value} or {ok, error}; it reaches the page as
    // a string, which the shell object parses.
    void answer(const std::string& envelope) const {
        GObjectPtr<JSCValue> value(jsc_value_new_string(context, envelope.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    }
};

std::string success_envelope(const std::string& result_json) {
    return "{\"ok\":true,\"value\":" + result_json + "}";
}

// What the page holds of a command's last answer: the tag of the whole value and, for an object,
// the tag of each member.
struct HeldAnswer {
    std::string tag;
    std::map<std::string, std::string, std::less<>> parts;
};

// The answer to a call whose answer the page keeps. Tags are SHA-256 digests of JSON texts. The
// same value again crosses as its tag alone ({ok, same, tag}). An object crosses member by member
// ({ok, tag, parts: [{name, tag[, value]}]}), each value left out when the page holds that member
// with that tag, so that an answer in which one part changed sends and parses that part only. Any
// other value crosses whole, with its tag ({ok, tag, value}).
std::string tagged_envelope(const std::string& result_json, const HeldAnswer& held) {
    std::string tag = sha256_hex(result_json);
    if (tag == held.tag)
        return "{\"ok\":true,\"same\":true,\"tag\":\"" + tag + "\"}";
    auto members = json::split_object_members(result_json);
    if (!members)
        return "{\"ok\":true,\"tag\":\"" + tag + "\",\"value\":" + result_json + "}";
    std::string envelope = "{\"ok\":true,\"tag\":\"" + tag + "\",\"parts\":[";
    for (size_t i = 0; i < members->size(); ++i) {
        const json::ObjectMember& member = (*members)[i];
        std::string part_tag = sha256_hex(member.value);
        envelope += i == 0 ? "{\"name\":" : ",{\"name\":";
        envelope += json::write_json(member.name);
        envelope += ",\"tag\":\"" + part_tag + "\"";
        auto known = held.parts.find(member.name);
        if (known == held.parts.end() || known->second != part_tag) {
            envelope += ",\"value\":";
            envelope += member.value;
        }
        envelope += "}";
    }
    return envelope + "]}";
}

std::string failure_envelope(const std::string& sentence) {
    return "{\"ok\":false,\"error\":" + json::write_json(sentence) + "}";
}

// A reply callable from any thread; the first call answers, later ones are ignored. `held` is
// what the page holds of the answer to a call whose answer it keeps (tags empty when it holds
// nothing yet); a call without it is answered untagged.
ReplyToPage make_reply(std::shared_ptr<PendingReply> pending,
                       std::optional<HeldAnswer> held = std::nullopt) {
    auto answered = std::make_shared<std::once_flag>();
    return [pending = std::move(pending), answered,
            held = std::move(held)](Result<std::string> outcome) {
        std::call_once(*answered, [&] {
            std::string envelope = !outcome ? failure_envelope(outcome.error())
                                   : held   ? tagged_envelope(*outcome, *held)
                                            : success_envelope(*outcome);
            post_to_gtk([pending, envelope = std::move(envelope)] { pending->answer(envelope); });
        });
    };
}

void handle_message(Bridge& bridge, JSCValue* value, const std::shared_ptr<PendingReply>& pending) {
    ReplyToPage reply = make_reply(pending);
    const char* page = webkit_web_view_get_uri(bridge.view);
    if (page == nullptr || !app::is_app_origin_uri(page)) {
        reply(fail(FOREIGN_CALLER));
        return;
    }
    GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    auto message = json::parse_json(text ? text.get() : "null");
    if (!message || !message->is_object()) {
        reply(fail("The page sent a message that is not an object."));
        return;
    }
    const std::string* kind = json::string_member(&*message, "kind");
    if (kind != nullptr && *kind == "invoke") {
        const std::string* command = json::string_member(&*message, "command");
        if (command == nullptr) {
            reply(fail("The page sent a command call without a command name."));
            return;
        }
        const json::JsonValue* args = message->find("args");
        std::optional<HeldAnswer> held;
        if (const std::string* known = json::string_member(&*message, "known")) {
            held.emplace(HeldAnswer{.tag = *known});
            const json::JsonValue* parts = message->find("knownParts");
            if (parts != nullptr && parts->is_object())
                for (const auto& [name, part_tag] : parts->members())
                    if (part_tag.is_string())
                        held->parts.insert_or_assign(name, part_tag.as_string());
        }
        CommandCall call{.name = *command,
                         .args = args != nullptr ? *args : json::JsonValue::object(),
                         .reply = held ? make_reply(pending, std::move(held)) : reply};
        bridge.dispatch(std::move(call));
        return;
    }
    if (kind != nullptr && *kind == "window") {
        const std::string* operation = json::string_member(&*message, "operation");
        if (operation != nullptr && *operation == "show") {
            bridge.window.show();
            reply(std::string("null"));
            return;
        }
        if (operation != nullptr && *operation == "destroy") {
            reply(std::string("null"));
            // After the reply has been queued, so the page's promise settles first.
            post_to_gtk(bridge.window.destroy);
            return;
        }
        reply(fail("The page asked for a window operation that is not allowed."));
        return;
    }
    reply(fail("The page sent a message of an unknown kind."));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    // The last handle may be dropped on a worker thread, but WebKit objects must be released on
    // the GTK thread, so the release is carried there.
    std::shared_ptr<PendingReply> pending(new PendingReply(reply, jsc_value_get_context(value)),
                                          [](PendingReply* released) {
                                              if (g_main_context_is_owner(g_main_context_default()))
                                                  delete released;
                                              else
                                                  post_to_gtk([released] { delete released; });
                                          });
    handle_message(*static_cast<Bridge*>(data), value, pending);
    return TRUE;
}

}  // namespace

void PageEvents::emit(std::string event, std::string payload_json) {
    // The sink lives for the whole process (the desktop program never frees it), so the posted
    // work may refer to it.
    post_to_gtk([this, event = std::move(event), payload = std::move(payload_json)] {
        deliver(event, payload, [](bool) {});
    });
}

void PageEvents::attach(WebKitWebView* view) {
    m_view = view;
}

void PageEvents::detach() {
    m_view = nullptr;
}

void PageEvents::deliver(const std::string& event, const std::string& payload_json,
                         std::function<void(bool taken)> done) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    call_page(DELIVER_EVENT_BODY, g_variant_dict_end(&arguments), std::move(done));
}

void PageEvents::request_close(std::function<void(bool taken)> done) {
    call_page(CLOSE_REQUEST_BODY, nullptr, std::move(done));
}

void PageEvents::call_page(const char* body, GVariant* arguments, std::function<void(bool)> done) {
    if (m_view == nullptr) {
        if (arguments != nullptr)
            g_variant_unref(g_variant_ref_sink(arguments));
        done(false);
        return;
    }
    auto* callback = new std::function<void(bool)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        m_view, body, -1, arguments, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool)>> finish(
                static_cast<std::function<void(bool)>*>(data));
            GError* raw_error = nullptr;
            GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &raw_error));
            GErrorPtr error(raw_error);
            (*finish)(value&& jsc_value_is_boolean(value.get()) &&
                      jsc_value_to_boolean(value.get()));
        },
        callback);
}

void install_script_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                           std::function<void(CommandCall)> dispatch, WindowOperations window) {
    // Lives as long as the window, which is the life of the program.
    auto* bridge = new Bridge{view, std::move(dispatch), std::move(window)};
    std::string allowed = std::string(app::APP_ORIGIN) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    std::string source(SHELL_SCRIPT);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    std::string signal = std::string("script-message-with-reply-received::") + BRIDGE_HANDLER;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), bridge);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, BRIDGE_HANDLER,
                                                                           nullptr);
}

}  // namespace quillet::platform
