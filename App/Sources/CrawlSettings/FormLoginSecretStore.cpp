/*
 * Maps passwords to items of one fixed service in the installed backend. Each operation fetches
 * the backend afresh from a process-wide slot, so setBackend takes effect from the next call on.
 */
#include <CrawlSettings/FormLoginSecretStore.h>

#include <TesselCore/Text.h>

#include <utility>

namespace pelmora {

namespace {

SecretBackendSlot& slot() {
    static SecretBackendSlot installed;
    return installed;
}

// The backends take a std::string, so the constant is converted once and kept.
const std::string& serviceName() {
    static const std::string name(FormLoginSecretStore::service);
    return name;
}

}  // namespace

std::shared_ptr<SecretBackend> FormLoginSecretStore::backend() { return slot().get(); }

void FormLoginSecretStore::setBackend(std::shared_ptr<SecretBackend> backend) { slot().set(std::move(backend)); }

std::optional<std::string> FormLoginSecretStore::load(const std::string& account) {
    if (account.empty()) {
        return std::nullopt;
    }
    const auto bytes = backend()->lookup(serviceName(), account);
    if (!bytes) {
        return std::nullopt;
    }
    return tessel::core::text::decodeUTF8Lossy(*bytes);
}

void FormLoginSecretStore::save(const std::string& password, const std::string& account) {
    if (account.empty()) {
        return;
    }
    // Clearing a password field thus deletes the item instead of storing an empty secret.
    if (password.empty()) {
        remove(account);
        return;
    }
    backend()->store(serviceName(), account, password);
}

void FormLoginSecretStore::remove(const std::string& account) {
    backend()->clear(serviceName(), account);
}

// Host "shop" and user "anna" give "httpauth:shop:anna". Items are found by this exact string, so
// changing the prefix or order would orphan stored passwords.
std::string FormLoginSecretStore::httpAuthAccount(std::string_view host, std::string_view username) {
    std::string out = "httpauth:";
    out += host;
    out += ':';
    out += username;
    return out;
}

std::string FormLoginSecretStore::clientCertificateAccount(std::string_view host, std::string_view certificatePath) {
    std::string out = "p12:";
    out += host;
    out += ':';
    out += certificatePath;
    return out;
}

}  // namespace pelmora
