/*
 * Keeps passwords in the desktop's Secret Service through libsecret's blocking calls, each secret
 * found again by its pair of attributes, key and name. CreateDesktopSecretStore probes the session
 * first and hands out a store only when the service answers; the store itself holds no state.
 * Libsecret's errors are freed here and not passed on, so callers see only false or an empty
 * result.
 */
#include "platform/registry/SecretStore.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace platform::registry {

namespace {

// Store, Lookup and Remove must use the same schema and attributes, because the service finds an
// item by them; changing either leaves passwords stored earlier unfound.
const SecretSchema* Schema() {
    static const SecretSchema schema = {
        "org.albaro.Password",
        SECRET_SCHEMA_NONE,
        {
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

class DesktopSecretStore : public SecretStore {
public:
    bool Store(const std::string& key, const std::string& name, const std::string& secret) override {
        GError* error = nullptr;
        const std::string label = "Albaro " + name;
        const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret.c_str(), nullptr, &error, "key", key.c_str(),
                                                       "name", name.c_str(), nullptr);
        if (error)
            g_error_free(error);
        return ok;
    }

    std::optional<std::string> Lookup(const std::string& key, const std::string& name) override {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "key", key.c_str(), "name",
                                                    name.c_str(), nullptr);
        if (error)
            g_error_free(error);
        // Null covers both a failed call and a secret that is not there.
        if (!secret)
            return std::nullopt;
        std::string result(secret);
        // secret_password_free also wipes the buffer, which a plain free would not.
        secret_password_free(secret);
        return result;
    }

    void Remove(const std::string& key, const std::string& name) override {
        GError* error = nullptr;
        secret_password_clear_sync(Schema(), nullptr, &error, "key", key.c_str(), "name", name.c_str(), nullptr);
        if (error)
            g_error_free(error);
    }
};

}  // namespace

std::unique_ptr<SecretStore> CreateDesktopSecretStore() {
    // A variable that is set but empty counts as unset.
    if (const char* home = std::getenv("ALBARO_HOME"); home && *home)
        return nullptr;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        return nullptr;
    // The session has a Secret Service when it answers at all.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    if (!service)
        return nullptr;
    // Only the answer mattered; this drops the reference the probe took.
    g_object_unref(service);
    return std::make_unique<DesktopSecretStore>();
}

}  // namespace platform::registry
