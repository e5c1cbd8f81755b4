/*
 * Keeps each service's credential as one JSON item in the secret service. save, load and remove
 * find the item by the same two attributes, the prefixed service text and the raw service name, so
 * changing either one strands what is already stored.
 */
#include "TesselIntegrations/KeychainCredentialStore.h"

#include "SecretService.h"

namespace tessel::integrations {

KeychainCredentialStore::KeychainCredentialStore(std::string servicePrefix)
    : servicePrefix_(std::move(servicePrefix)) {}

std::string KeychainCredentialStore::serviceText(IntegrationService service) const {
    return servicePrefix_ + "." + std::string(IntegrationServices::rawValue(service));
}

void KeychainCredentialStore::save(const IntegrationCredential& credential, IntegrationService service) {
    const std::optional<std::string> json = encodeCredential(credential);
    // Checked before the store call, so a failed encoding leaves the existing item as it was.
    if (!json) throw CredentialStoreError::encodingFailed();
    const std::string text = serviceText(service);
    // One store call over the same attributes replaces the item at once; deleting first would
    // lose the credential when the store then failed.
    secret_service::store(text, std::string(IntegrationServices::rawValue(service)), text, *json);
}

std::optional<IntegrationCredential> KeychainCredentialStore::load(IntegrationService service) {
    const std::optional<std::string> json =
        secret_service::lookup(serviceText(service), std::string(IntegrationServices::rawValue(service)));
    // No item is a normal result and gives nothing; an item that cannot be decoded throws, so
    // damage is not mistaken for absence.
    if (!json) return std::nullopt;
    std::optional<IntegrationCredential> credential = decodeCredential(*json);
    if (!credential) throw CredentialStoreError::decodingFailed();
    return credential;
}

void KeychainCredentialStore::remove(IntegrationService service) {
    secret_service::clear(serviceText(service), std::string(IntegrationServices::rawValue(service)));
}

}  // namespace tessel::integrations
