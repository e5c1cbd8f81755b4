// The green-hosting check: whether a host is served from green hosting according to the
// greencheck service, one request per host name, and the check of a whole host list.
//
// Threads: the client may be used from any thread; calls block (run them on a worker).
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselCore/PageMetrics.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/RateLimiter.h"

namespace tessel::integrations {

// The seam of the check: one answer per host; every failure is thrown.
class GreenHostChecking {
public:
    virtual ~GreenHostChecking() = default;
    virtual bool isGreen(const std::string& host) = 0;
};

class GreenWebFoundationClient final : public GreenHostChecking {
public:
    struct Configuration {
        core::NormalizedURL baseURL;  // the service endpoint without the host to check
    };

    static constexpr std::int64_t responseBodyCap = 8'388'608;

    // `shutdown` stops the client (the owner is going away): a call after the stop, or one
    // waiting for the rate limiter when it comes, fails with OperationCancelled unsent.
    GreenWebFoundationClient(std::shared_ptr<net::HTTPTransport> transport, std::shared_ptr<RateLimiter> rateLimiter,
                             Configuration configuration, std::stop_token shutdown = {});

    // Takes a limiter slot, asks "<base path>/<host>" with Accept: application/json and
    // returns the answer's "green". Throws OperationCancelled after a stop, or IntegrationError:
    // the mapped transport failure, malformedResponse("Greencheck: HTTP <status>") outside 2xx,
    // malformedResponse("Greencheck: <reason>") for a body without a boolean "green".
    bool isGreen(const std::string& host) override;

    // The address asked for `host`: the base address's scheme, host, port and query, its path
    // followed by "/" and the host name percent-encoded as one segment (an ordinary name of
    // letters, digits, "-" and "." stays as it is).
    core::NormalizedURL requestURL(const std::string& host) const;

private:
    std::shared_ptr<net::HTTPTransport> transport_;
    std::shared_ptr<RateLimiter> rateLimiter_;
    Configuration config_;
    std::stop_token shutdown_;
};

using GreenHostResults = std::unordered_map<std::string, core::GreenHostStatus>;

// Checks the hosts one after another in the order given: true is green, false grey, any other
// error unknown. A host listed twice is asked twice and the later answer stays. The first
// OperationCancelled ends the check and is thrown on: a stopped check has no result.
GreenHostResults checkGreenHosts(const std::vector<std::string>& hosts, GreenHostChecking& checker);

}  // namespace tessel::integrations
