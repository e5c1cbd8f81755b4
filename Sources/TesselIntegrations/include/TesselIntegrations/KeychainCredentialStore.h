// The credentials in the user's secret store (the Secret Service through libsecret): one item
// per service with the attributes "service" = <prefix>.<raw value> and "account" = <raw
// value>, labelled with the service text, holding the credential's JSON form.
//
// Saving is one store call over the same attributes, so the earlier credential stays until the
// new one is in place: a failed save keeps it, and a load at any moment sees either the old or
// the new credential, never none.
//
// Errors: every call of the secret store that fails throws CredentialStoreError::keychain with
// the store's error code and text; an item that is not a credential throws decodingFailed and
// stays where it is. No text carries the secret.
//
// Threads: any; the store keeps no state of its own.
#pragma once

#include <string>

#include "TesselIntegrations/CredentialStore.h"

namespace tessel::integrations {

class KeychainCredentialStore final : public CredentialStore {
public:
    // The application passes "org.pelmora.integrations".
    explicit KeychainCredentialStore(std::string servicePrefix);

    const std::string& servicePrefix() const noexcept { return servicePrefix_; }
    // <prefix>.<raw value>: the item's "service" attribute and its label.
    std::string serviceText(IntegrationService service) const;

    void save(const IntegrationCredential& credential, IntegrationService service) override;
    std::optional<IntegrationCredential> load(IntegrationService service) override;
    void remove(IntegrationService service) override;

private:
    std::string servicePrefix_;
};

}  // namespace tessel::integrations
