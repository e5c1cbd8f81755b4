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
    return requireOAuthToken(credentials, service, texts.missing, texts.expired, now ? now() : WallClock::now())
        .accessToken;
}

net::HTTPResponse sendChecked(net::HTTPTransport& transport, const net::HTTPRequest& request) {
    net::HTTPResponse response = send(transport, request);
    TransportInvocation::throwIfError(response);
    return response;
}

}  // namespace tessel::integrations::detail
