// libsecret, synchronous calls. This file includes no Qt header: glib's headers use "signals"
// as an identifier, which Qt defines as a macro.
//
// The keychain items of the original platform were "available after first unlock, this device
// only". The Secret Service has no counterpart: its collections are unlocked with the user's
// session and are never synchronised to other devices by the service itself.
#include <CrawlSettings/SecretBackend.h>

#include <libsecret/secret.h>

namespace pelmora {

namespace {

// The schema name is not matched, so items written by other tools with the same two
// attributes (for instance `secret-tool store service … account …`) are found as well.
const SecretSchema* passwordSchema() {
    static const SecretSchema schema = {
        "org.pelmora.Password",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Errors are dropped on purpose: the stores report no secret-store failure to anybody.
void dropError(GError* error) {
    if (error != nullptr) {
        g_error_free(error);
    }
}

}  // namespace

std::optional<std::string> SecretServiceBackend::lookup(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(passwordSchema(), nullptr, &error, "service",
                                                            service.c_str(), "account", account.c_str(), nullptr);
    dropError(error);
    if (value == nullptr) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> out;
    if (bytes != nullptr) {
        out.emplace(bytes, length);
    } else {
        out.emplace();
    }
    secret_value_unref(value);
    return out;
}

void SecretServiceBackend::store(const std::string& service, const std::string& account, std::string_view secret) {
    // Storing over an item with the same attributes replaces its secret in one step, so a
    // failed store leaves the previous password in place.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = "Pelmora: " + account;
    GError* error = nullptr;
    (void)secret_password_store_binary_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                            nullptr, &error, "service", service.c_str(), "account",
                                            account.c_str(), nullptr);
    dropError(error);
    secret_value_unref(value);
}

void SecretServiceBackend::clear(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    (void)secret_password_clear_sync(passwordSchema(), nullptr, &error, "service", service.c_str(), "account",
                                     account.c_str(), nullptr);
    dropError(error);
}

}  // namespace pelmora
