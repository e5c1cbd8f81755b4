/*
 * Builds the credential store's errors and implements a store that lives in memory. Its save, load
 * and remove each hold the same mutex for their whole duration, so they can be called from several
 * threads. Nothing is written out, so the entries end with the object.
 */
#include "TesselIntegrations/CredentialStore.h"

#include <TesselCore/Describe.h>

namespace tessel::integrations {

namespace {

std::string describe(CredentialStoreError::Kind kind, std::int32_t status, const std::string& message) {
    switch (kind) {
        case CredentialStoreError::Kind::keychain:
            return core::describeCase("keychain", core::labeled("status", status), core::labeled("message", message));
        case CredentialStoreError::Kind::encodingFailed: return "encodingFailed";
        case CredentialStoreError::Kind::decodingFailed: return "decodingFailed";
    }
    return {};
}

}  // namespace

// The description is built from the members, since the message parameter has already been moved
// from. description_ must therefore stay declared after the other three.
CredentialStoreError::CredentialStoreError(Kind kind, std::int32_t status, std::string message)
    : kind_(kind),
      status_(status),
      message_(std::move(message)),
      description_(describe(kind_, status_, message_)) {}

CredentialStoreError CredentialStoreError::keychain(std::int32_t status, std::string message) {
    return {Kind::keychain, status, std::move(message)};
}
// Only the keychain kind has a status and a message; these two carry 0 and an empty text, which
// describe() leaves out.
CredentialStoreError CredentialStoreError::encodingFailed() { return {Kind::encodingFailed, 0, {}}; }
CredentialStoreError CredentialStoreError::decodingFailed() { return {Kind::decodingFailed, 0, {}}; }

InMemoryCredentialStore::InMemoryCredentialStore(std::map<IntegrationService, IntegrationCredential> initial)
    : storage_(std::move(initial)) {}

// Replaces an entry already stored for the service, whichever kind of credential it held.
void InMemoryCredentialStore::save(const IntegrationCredential& credential, IntegrationService service) {
    std::lock_guard lock(mutex_);
    storage_.insert_or_assign(service, credential);
}

std::optional<IntegrationCredential> InMemoryCredentialStore::load(IntegrationService service) {
    std::lock_guard lock(mutex_);
    const auto found = storage_.find(service);
    if (found == storage_.end()) return std::nullopt;
    // Returns a copy made under the lock, so a later save or remove does not affect what the
    // caller holds.
    return found->second;
}

// Removing a service that has no entry does nothing.
void InMemoryCredentialStore::remove(IntegrationService service) {
    std::lock_guard lock(mutex_);
    storage_.erase(service);
}

}  // namespace tessel::integrations
