// The library's own small layer over libsecret (the application has its own, which drops
// every error by design; this one reports them). Items of the schema with the attributes
// "service" and "account", the schema name not matched, so items stored by other tools with the
// same two attributes are found too. Kept out of public headers: glib uses "signals", a macro
// of Qt, whose code includes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel::integrations::secret_service {

// Each call throws CredentialStoreError::keychain with the GError's code and text (or
// "Unbekannter Schlüsselbund-Fehler (<code>)" without a text).

// The item's bytes; none when there is no item.
std::optional<std::string> lookup(const std::string& service, const std::string& account);
// Creates the item in the default collection or replaces the secret of the item with the same
// attributes in one step.
void store(const std::string& service, const std::string& account, const std::string& label, std::string_view secret);
// Removes the item; no item is no error.
void clear(const std::string& service, const std::string& account);

}  // namespace tessel::integrations::secret_service
