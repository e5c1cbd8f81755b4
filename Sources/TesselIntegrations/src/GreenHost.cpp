#include "TesselIntegrations/GreenHost.h"

#include <string>

#include <TesselCore/JSONFields.h>

#include "ClientCalls.h"
#include "TesselIntegrations/IntegrationError.h"
#include "TesselIntegrations/RequestEncoding.h"

namespace tessel::integrations {

GreenWebFoundationClient::GreenWebFoundationClient(std::shared_ptr<net::HTTPTransport> transport,
                                                   std::shared_ptr<RateLimiter> rateLimiter,
                                                   Configuration configuration, std::stop_token shutdown)
    : transport_(std::move(transport)),
      rateLimiter_(std::move(rateLimiter)),
      config_(std::move(configuration)),
      shutdown_(std::move(shutdown)) {}

core::NormalizedURL GreenWebFoundationClient::requestURL(const std::string& host) const {
    core::NormalizedURL url = config_.baseURL;
    // Host names come from crawled pages and opened documents as stored: "%" or a non-ASCII
    // letter would change the path, so the name travels as one encoded segment.
    url.path = config_.baseURL.path + "/" + RequestEncoding::percentEncoded(host);
    return url;
}

bool GreenWebFoundationClient::isGreen(const std::string& host) {
    // Looked at before the slot too: while slots are free the limiter never waits, so it would
    // never see the stop.
    if (shutdown_.stop_requested() || !rateLimiter_->acquire(shutdown_)) throw OperationCancelled();

    net::HTTPRequest request;
    request.url = requestURL(host);
    request.method = net::HTTPMethod::get;
    request.headers = {{"Accept", "application/json"}};
    request.maxBodyBytes = responseBodyCap;

    const net::HTTPResponse response = detail::send(*transport_, request);
    if (response.status < 200 || response.status > 299) {
        throw IntegrationError::malformedResponse("Greencheck: HTTP " + std::to_string(response.status));
    }

    return detail::readAnswer("Greencheck: ", [&] {
        const nlohmann::json body = core::parseUserJSON(detail::text(response.body));
        return core::JSONFields(body, "").requireBool("green");
    });
}

GreenHostResults checkGreenHosts(const std::vector<std::string>& hosts, GreenHostChecking& checker) {
    GreenHostResults results;
    results.reserve(hosts.size());
    for (const std::string& host : hosts) {
        core::GreenHostStatus status = core::GreenHostStatus::unknown;
        try {
            status = checker.isGreen(host) ? core::GreenHostStatus::green : core::GreenHostStatus::grey;
        } catch (const OperationCancelled&) {
            // A stop ends the whole check: a map of unknowns would pass for a finished one.
            throw;
        } catch (...) {
            // One failing host never stops the run.
        }
        results[host] = status;
    }
    return results;
}

}  // namespace tessel::integrations
