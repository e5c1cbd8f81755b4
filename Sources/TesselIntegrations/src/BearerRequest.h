// The steps every client that signs with a stored OAuth token runs for one request, in the
// order the services' rules fix: a limiter slot, the credential (loaded again each time, so a
// token stored or removed in between counts at once), the expiry check on the injected wall
// clock, then the exchange with the failure mapping. No step refreshes a token; signing in
// again is the sign-in flow's business.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include <TesselNet/HTTP.h>

#include "ClientCalls.h"
#include "TesselIntegrations/CredentialStore.h"
#include "TesselIntegrations/RateLimiter.h"

namespace tessel::integrations::detail {

using WallClockNow = std::function<WallClock::time_point()>;

// The German sentences of a missing and of an expired token, naming the service.
struct BearerTexts {
    std::string missing;
    std::string expired;
};

// Takes one slot of the limiter. A stop asked for before or while waiting throws
// OperationCancelled and takes no slot.
void takeSlot(RateLimiter& limiter, std::stop_token stop);

// The service's access token. A store error passes through unchanged; no credential or an API
// key throws unauthorized(missing); a token whose expiry is at or before now() throws
// unauthorized(expired).
std::string accessToken(CredentialStore& credentials, IntegrationService service, const WallClockNow& now,
                        const BearerTexts& texts);

// Sends the request (ClientCalls' send), and a status outside 2xx throws as
// TransportInvocation::throwIfError classifies it.
net::HTTPResponse sendChecked(net::HTTPTransport& transport, const net::HTTPRequest& request);

}  // namespace tessel::integrations::detail
