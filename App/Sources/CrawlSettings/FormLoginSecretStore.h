// The three passwords a crawl may need (login form, server authentication, client-certificate
// file) live only in the user's secret store, one item per account string under the service
// "org.pelmora.formlogin"; the crawl settings never hold them. The settings sheet's password
// fields store them, the live crawl source reads them at the start of a crawl. Both build the
// same account strings with the helpers below.
//
// Synchronous, called on the GUI thread. Failures are never reported: a password that cannot
// be read is simply absent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <CrawlSettings/SecretBackend.h>

namespace pelmora {

class FormLoginSecretStore {
public:
    FormLoginSecretStore() = delete;

    static constexpr std::string_view service = "org.pelmora.formlogin";

    // The stored password (ill-formed UTF-8 read as U+FFFD), or absent. An empty account is
    // absent without asking the secret store.
    static std::optional<std::string> load(const std::string& account);
    // Replaces the account's password in one step; an empty password removes the item; an
    // empty account does nothing.
    static void save(const std::string& password, const std::string& account);
    // Removes the account's item ("delete" in the wording of the callers).
    static void remove(const std::string& account);

    // Account strings, joined without escaping. The form login's account is its action
    // address exactly as stored in the settings.
    static std::string httpAuthAccount(std::string_view host, std::string_view username);
    static std::string clientCertificateAccount(std::string_view host, std::string_view certificatePath);

    // The backend all three operations use; the Secret Service unless a test replaced it.
    static std::shared_ptr<SecretBackend> backend();
    static void setBackend(std::shared_ptr<SecretBackend> backend);
};

}  // namespace pelmora
