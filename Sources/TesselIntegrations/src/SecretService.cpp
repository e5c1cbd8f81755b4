/*
 * Reads, writes and removes secrets in the desktop keyring through libsecret's blocking calls.
 * lookup, store and clear address an item by the same schema and the same service and account
 * pair, so what one stores the others find. Each passes a GError to the library and hands it to
 * throwIfFailed, which turns it into a CredentialStoreError. The deleters tie the library's
 * objects to unique_ptr, so they are released on the throwing paths too.
 */
#include "SecretService.h"

#include <libsecret/secret.h>

#include <memory>

#include "TesselIntegrations/CredentialStore.h"

namespace tessel::integrations::secret_service {

namespace {

// The static schema outlives each call that receives its pointer. The entry with a null name ends
// the attribute list.
const SecretSchema* itemSchema() {
    static const SecretSchema schema = {"org.pelmora.Credential",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Throws when the call set an error; takes the error over in any case.
void throwIfFailed(GError* raw) {
    if (raw == nullptr) return;
    // Owned before the message is built, so the error is freed even if a string allocation or the
    // final statement throws.
    const std::unique_ptr<GError, ErrorDeleter> error(raw);
    const auto code = static_cast<std::int32_t>(error->code);
    std::string message = error->message != nullptr ? error->message : "";
    if (message.empty()) message = "Unbekannter Schlüsselbund-Fehler (" + std::to_string(code) + ")";
    throw CredentialStoreError::keychain(code, std::move(message));
}

}  // namespace

std::optional<std::string> lookup(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    const std::unique_ptr<SecretValue, ValueDeleter> value(secret_password_lookup_binary_sync(
        itemSchema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr));
    // Must come before the null check: a null value means either a failure or no such item, and
    // only the error tells them apart.
    throwIfFailed(error);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The item exists here, so the answer is an empty string and not nullopt, which means no item.
    if (bytes == nullptr) return std::string();
    // Built with the length, so a zero byte inside the secret does not cut it short.
    return std::string(bytes, length);
}

void store(const std::string& service, const std::string& account, const std::string& label, std::string_view secret) {
    // The size is passed because a string_view need not end in a zero byte.
    const std::unique_ptr<SecretValue, ValueDeleter> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/json"));
    GError* error = nullptr;
    // The result repeats what the error says.
    (void)secret_password_store_binary_sync(itemSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                            nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                                            nullptr);
    throwIfFailed(error);
}

void clear(const std::string& service, const std::string& account) {
    // GLib expects the error pointer to be null on entry; throwIfFailed also reads null as
    // success.
    GError* error = nullptr;
    // False without an error only says there was no item, which is no failure here.
    (void)secret_password_clear_sync(itemSchema(), nullptr, &error, "service", service.c_str(), "account",
                                     account.c_str(), nullptr);
    throwIfFailed(error);
}

}  // namespace tessel::integrations::secret_service
