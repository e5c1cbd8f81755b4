// Where credentials live: one credential per outside service. The application keeps them in
// the user's secret store (KeychainCredentialStore); tests and the integrations self-check use
// InMemoryCredentialStore.
//
// Threads: every store may be used from any thread at once.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "TesselIntegrations/Credentials.h"

namespace tessel::integrations {

class CredentialStoreError : public std::exception {
public:
    enum class Kind : std::uint8_t { keychain, encodingFailed, decodingFailed };

    // A call of the secret store failed: its error code and text.
    static CredentialStoreError keychain(std::int32_t status, std::string message);
    static CredentialStoreError encodingFailed();
    // A stored item is not a readable credential.
    static CredentialStoreError decodingFailed();

    Kind kind() const noexcept { return kind_; }
    std::int32_t status() const noexcept { return status_; }
    const std::string& message() const noexcept { return message_; }
    // keychain(status: 2, message: "…"), encodingFailed, decodingFailed.
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const CredentialStoreError& a, const CredentialStoreError& b) noexcept {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.message_ == b.message_;
    }

private:
    CredentialStoreError(Kind kind, std::int32_t status, std::string message);
    Kind kind_;
    std::int32_t status_ = 0;
    std::string message_;
    std::string description_;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Stores the credential, replacing the service's earlier one.
    virtual void save(const IntegrationCredential& credential, IntegrationService service) = 0;
    // The stored credential, or none when the service has none.
    virtual std::optional<IntegrationCredential> load(IntegrationService service) = 0;
    // Removes the service's credential; removing one that does not exist succeeds.
    virtual void remove(IntegrationService service) = 0;
};

// Credentials in a map under one mutex; never throws. Nothing is called out while the lock is
// held.
class InMemoryCredentialStore final : public CredentialStore {
public:
    explicit InMemoryCredentialStore(std::map<IntegrationService, IntegrationCredential> initial = {});

    void save(const IntegrationCredential& credential, IntegrationService service) override;
    std::optional<IntegrationCredential> load(IntegrationService service) override;
    void remove(IntegrationService service) override;

private:
    std::mutex mutex_;
    std::map<IntegrationService, IntegrationCredential> storage_;
};

}  // namespace tessel::integrations
