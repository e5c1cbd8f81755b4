// The steps every client of an outside service takes alike: reading its API key or OAuth token
// from the credential store, encoding a JSON body, and sending through the transport with the failure
// mapped into the clients' one error type.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <TesselCore/JSONFields.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/CredentialStore.h"
#include "TesselIntegrations/IntegrationError.h"

namespace tessel::integrations::detail {

// The key of the service's apiKey credential, exactly as stored (an empty key stays empty).
// No credential, or an OAuth token, is unauthorized(`missingText`); an error of the store
// passes unchanged.
std::string requireAPIKey(CredentialStore& credentials, IntegrationService service, const std::string& missingText);

// The access token of the service's OAuth credential. No credential, or an API key, is
// unauthorized(`missingText`); a token whose expiry is at or before `now` is
// unauthorized(`expiredText`) (renewing it is the sign-in flow's business); an error of the
// store passes unchanged.
OAuthToken requireOAuthToken(CredentialStore& credentials, IntegrationService service, const std::string& missingText,
                             const std::string& expiredText, WallClock::time_point now);

// The compact JSON text of `body`. A text that is not valid UTF-8 cannot be written: that is
// malformedResponse("Anfrage liess sich nicht kodieren: <reason>"), before anything is sent.
net::Bytes encodeBody(const nlohmann::json& body);

// One fetch; whatever the transport throws comes out as TransportInvocation::mapTransportFailure
// gives it.
net::HTTPResponse send(net::HTTPTransport& transport, const net::HTTPRequest& request);

// What `read` returns; a JSON syntax error or a member it cannot read becomes
// malformedResponse(<prefix><reason>), the prefix naming the operation.
template <class Read>
auto readAnswer(std::string_view prefix, Read&& read) -> decltype(read()) {
    std::string reason;
    try {
        return read();
    } catch (const nlohmann::json::exception& error) {
        reason = error.what();
    } catch (const core::JSONDecodingError& error) {
        reason = error.what();
    }
    throw IntegrationError::malformedResponse(std::string(prefix) + reason);
}

// Reads every element of the optional list member `key` as an object with `read(index,
// fields)`: all of them, so a wrong type anywhere fails the answer as a whole.
template <class Read>
void forEachObject(const core::JSONFields& fields, std::string_view key, Read&& read) {
    const nlohmann::json* list = fields.optionalArray(key);
    if (list == nullptr) return;
    const std::string path = fields.childPath(key);
    for (std::size_t i = 0; i < list->size(); ++i) {
        read(i, core::JSONFields((*list)[i], core::JSONFields::elementPath(path, i)));
    }
}

inline std::string_view text(const net::Bytes& bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tessel::integrations::detail
