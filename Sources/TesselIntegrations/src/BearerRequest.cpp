#include "BearerRequest.h"

#include "TesselIntegrations/IntegrationError.h"

namespace tessel::integrations::detail {

void takeSlot(RateLimiter& limiter, std::stop_token stop) {
    // acquire() hands out a free slot without looking at the token; a fetch that was stopped
    // between two pages must not spend one.
    if (stop.stop_requested() || !limiter.acquire(stop)) throw OperationCancelled();
}

std::string accessToken(CredentialStore& credentials, IntegrationService service, const WallClockNow& now,
                        const BearerTexts& texts) {
    const std::optional<IntegrationCredential> credential = credentials.load(service);
    std::optional<OAuthToken> token = credential ? credential->oauthToken() : std::nullopt;
    if (!token) throw IntegrationError::unauthorized(texts.missing);
    if (token->isExpired(now ? now() : WallClock::now())) throw IntegrationError::unauthorized(texts.expired);
    return std::move(token->accessToken);
}

net::HTTPResponse send(net::HTTPTransport& transport, const net::HTTPRequest& request) {
    net::HTTPResponse response;
    try {
        response = transport.fetch(request);
    } catch (...) {
        std::rethrow_exception(TransportInvocation::mapTransportFailure(std::current_exception()));
    }
    TransportInvocation::throwIfError(response);
    return response;
}

net::Bytes encodeBody(const nlohmann::json& body) {
    std::string text;
    try {
        text = body.dump();
    } catch (const nlohmann::json::exception& error) {
        throw IntegrationError::malformedResponse(std::string("Anfrage liess sich nicht kodieren: ") + error.what());
    }
    return net::Bytes(text.begin(), text.end());
}

}  // namespace tessel::integrations::detail
