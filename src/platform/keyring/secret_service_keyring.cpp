// The Secret Service keyring through libsecret's synchronous calls. Credentials are items of
// the default collection with the attributes "service" and "user". The calls are serialised by
// one mutex: they are short, and GLib's per-call main contexts then never interleave.
// GLib stays inside this file; the header exposes nothing of it.
//
// A session without a Secret Service is remembered for a short while: without a session bus
// GLib starts a helper process for every attempt to reach one, and the library snapshot asks for
// every provider's key every few seconds. Within that while every entry fails at once with the
// same text, which is what asking again would answer; afterwards the next entry asks again, so a
// Secret Service that comes up later is found. A failure to reach it is told apart by its cause:
// no session bus, or a bus on which nothing owns the service's name and nothing can be started
// for it, means the session has no store; any other failure is a store that is there but fails.
#include "platform/keyring/secret_service_keyring.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillet::platform {

namespace {

const SecretSchema* credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema built;
        std::memset(&built, 0, sizeof built);
        built.name = "app.quillet.Credential";
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &schema;
}

// Owns a GError and turns it into the store's text.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error != nullptr)
            g_error_free(error);
    }
    std::string text() const {
        return error != nullptr && error->message != nullptr ? error->message
                                                             : "unknown Secret Service error";
    }
};

// How long a failed attempt to reach the Secret Service answers for later ones.
constexpr std::chrono::seconds UNREACHABLE_RETRY{30};

std::string unavailable_text(const ErrorHolder& holder) {
    return "the Secret Service is not available in this session (" + holder.text() + ")";
}

// Whether the bus said that nothing owns the Secret Service's name and that nothing could be
// started for it (no activatable service, or one whose start failed).
bool names_no_service(const GError* error) {
    if (error == nullptr || error->domain != G_DBUS_ERROR)
        return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

class SecretServiceKeyring final : public Keyring {
public:
    Result<void> open_entry(std::string_view, std::string_view) override {
        std::lock_guard lock(m_mutex);
        return reach();
    }

    StorePresence presence() override {
        std::lock_guard lock(m_mutex);
        if (reach())
            return StorePresence::Present;
        return m_unreachable->presence;
    }

    Result<std::optional<std::string>> read_secret(std::string_view service,
                                                   std::string_view user) override {
        std::lock_guard lock(m_mutex);
        std::string service_text(service), user_text(user);
        ErrorHolder holder;
        gchar* secret =
            secret_password_lookup_sync(credential_schema(), nullptr, &holder.error, "service",
                                        service_text.c_str(), "user", user_text.c_str(), nullptr);
        if (holder.error != nullptr) {
            if (secret != nullptr)
                secret_password_free(secret);
            return fail(holder.text());
        }
        if (secret == nullptr)
            return std::optional<std::string>();
        std::optional<std::string> result{std::string(secret)};
        secret_password_free(secret);  // wipes the copy GLib held
        return result;
    }

    Result<void> write_secret(std::string_view service, std::string_view user,
                              std::string_view secret) override {
        std::lock_guard lock(m_mutex);
        std::string service_text(service), user_text(user), secret_text(secret);
        std::string label = "Quillet " + user_text;
        ErrorHolder holder;
        gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT,
                                                     label.c_str(), secret_text.c_str(), nullptr,
                                                     &holder.error, "service", service_text.c_str(),
                                                     "user", user_text.c_str(), nullptr);
        std::fill(secret_text.begin(), secret_text.end(), '\0');
        if (!stored)
            return fail(holder.text());
        return {};
    }

    Result<Deleted> delete_secret(std::string_view service, std::string_view user) override {
        std::lock_guard lock(m_mutex);
        std::string service_text(service), user_text(user);
        ErrorHolder holder;
        gboolean removed =
            secret_password_clear_sync(credential_schema(), nullptr, &holder.error, "service",
                                       service_text.c_str(), "user", user_text.c_str(), nullptr);
        if (holder.error != nullptr)
            return fail(holder.text());
        return removed ? Deleted::Yes : Deleted::No;
    }

    Result<std::vector<std::string>> stored_users(std::string_view service) override {
        std::lock_guard lock(m_mutex);
        TRY(reach());
        std::string service_text(service);
        ErrorHolder holder;
        // Without SECRET_SEARCH_UNLOCK or SECRET_SEARCH_LOAD_SECRETS the search reads attributes
        // only: nothing is unlocked, no prompt appears and no secret crosses the bus.
        GList* found =
            secret_password_search_sync(credential_schema(), SECRET_SEARCH_ALL, nullptr,
                                        &holder.error, "service", service_text.c_str(), nullptr);
        if (holder.error != nullptr) {
            g_list_free_full(found, g_object_unref);
            return fail(holder.text());
        }
        std::vector<std::string> users;
        for (GList* item = found; item != nullptr; item = item->next) {
            GHashTable* attributes =
                secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(item->data));
            if (attributes == nullptr)
                continue;
            const auto* user = static_cast<const char*>(g_hash_table_lookup(attributes, "user"));
            if (user != nullptr)
                users.emplace_back(user);
            g_hash_table_unref(attributes);
        }
        g_list_free_full(found, g_object_unref);
        return users;
    }

private:
    // Whether the Secret Service answers, remembering a failure for UNREACHABLE_RETRY.
    // Needs m_mutex.
    Result<void> reach() {
        auto now = std::chrono::steady_clock::now();
        if (m_unreachable && now - m_unreachable->since < UNREACHABLE_RETRY)
            return fail(m_unreachable->text);
        ErrorHolder bus_error;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error.error);
        if (bus == nullptr) {
            m_unreachable = Unreachable{now, unavailable_text(bus_error), StorePresence::Absent};
            return fail(m_unreachable->text);
        }
        g_object_unref(bus);
        ErrorHolder holder;
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &holder.error);
        if (service == nullptr) {
            StorePresence presence =
                names_no_service(holder.error) ? StorePresence::Absent : StorePresence::Present;
            m_unreachable = Unreachable{now, unavailable_text(holder), presence};
            return fail(m_unreachable->text);
        }
        m_unreachable.reset();
        g_object_unref(service);
        return {};
    }

    struct Unreachable {
        std::chrono::steady_clock::time_point since;
        std::string text;
        StorePresence presence;  // Absent when the session has no Secret Service at all.
    };

    std::mutex m_mutex;
    std::optional<Unreachable> m_unreachable;  // Guarded by m_mutex.
};

}  // namespace

std::unique_ptr<Keyring> make_secret_service_keyring() {
    return std::make_unique<SecretServiceKeyring>();
}

}  // namespace quillet::platform
