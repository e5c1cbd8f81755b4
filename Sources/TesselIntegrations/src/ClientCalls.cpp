/*
 * Implements the steps shared by the service clients: credential lookup, body encoding and
 * sending. Each turns its own kind of failure into an IntegrationError, while errors thrown by the
 * credential store pass through.
 */
#include "ClientCalls.h"

#include "TesselIntegrations/IntegrationError.h"

namespace tessel::integrations::detail {

std::string requireAPIKey(CredentialStore& credentials, IntegrationService service, const std::string& missingText) {
    const std::optional<IntegrationCredential> credential = credentials.load(service);
    // An OAuth credential yields no key here, so a wrong kind and a missing credential end in the
    // same error. The test below is for presence, not for content.
    std::optional<std::string> key = credential ? credential->apiKey() : std::nullopt;
    if (!key) throw IntegrationError::unauthorized(missingText);
    return std::move(*key);
}

OAuthToken requireOAuthToken(CredentialStore& credentials, IntegrationService service, const std::string& missingText,
                             const std::string& expiredText, WallClock::time_point now) {
    const std::optional<IntegrationCredential> credential = credentials.load(service);
    std::optional<OAuthToken> token = credential ? credential->oauthToken() : std::nullopt;
    if (!token) throw IntegrationError::unauthorized(missingText);
    if (token->isExpired(now)) throw IntegrationError::unauthorized(expiredText);
    return std::move(*token);
}

net::Bytes encodeBody(const nlohmann::json& body) {
    std::string text;
    try {
        // dump() throws on invalid UTF-8 by default, which is what the handler below translates.
        text = body.dump();
    } catch (const nlohmann::json::exception& error) {
        throw IntegrationError::malformedResponse(std::string("Anfrage liess sich nicht kodieren: ") + error.what());
    }
    return net::Bytes(text.begin(), text.end());
}

net::HTTPResponse send(net::HTTPTransport& transport, const net::HTTPRequest& request) {
    try {
        return transport.fetch(request);
    } catch (...) {
        // current_exception() has a value only while the handler runs, so the mapping has to
        // happen inside it.
        std::rethrow_exception(TransportInvocation::mapTransportFailure(std::current_exception()));
    }
}

}  // namespace tessel::integrations::detail
