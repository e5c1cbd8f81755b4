/*
 * Passes load, save and remove on to one replaceable backend, under a fixed service and account
 * name.
 */
#include <Semantic/EmbeddingSecretStore.h>

#include <TesselCore/Text.h>

#include <utility>

namespace pelmora {

namespace {

// Created on first use, so it does not depend on the initialisation order of other static objects.
SecretBackendSlot& slot() {
    static SecretBackendSlot installed;
    return installed;
}

// Turns the string_view constant into a std::string once and reuses it for each call.
const std::string& serviceName() {
    static const std::string name(EmbeddingSecretStore::service);
    return name;
}

const std::string& accountName() {
    static const std::string name(EmbeddingSecretStore::account);
    return name;
}

}  // namespace

std::shared_ptr<SecretBackend> EmbeddingSecretStore::backend() { return slot().get(); }

void EmbeddingSecretStore::setBackend(std::shared_ptr<SecretBackend> backend) { slot().set(std::move(backend)); }

std::optional<std::string> EmbeddingSecretStore::load() {
    // The returned shared_ptr keeps the backend alive through the call, even if setBackend()
    // replaces it meanwhile.
    const auto bytes = backend()->lookup(serviceName(), accountName());
    if (!bytes) {
        return std::nullopt;
    }
    return tessel::core::text::decodeUTF8Lossy(*bytes);
}

void EmbeddingSecretStore::save(const std::string& key) {
    if (key.empty()) {
        remove();
        return;
    }
    // One replacing store rather than remove-then-add: a store that fails keeps the old key.
    backend()->store(serviceName(), accountName(), key);
}

void EmbeddingSecretStore::remove() {
    backend()->clear(serviceName(), accountName());
}

}  // namespace pelmora
