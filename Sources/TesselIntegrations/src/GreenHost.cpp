#include "TesselIntegrations/GreenHost.h"

#include <nlohmann/json.hpp>

#include <string>

#include "TesselIntegrations/IntegrationError.h"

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
    url.path = config_.baseURL.path + "/" + host;
    return url;
}

bool GreenWebFoundationClient::isGreen(const std::string& host) {
    if (!rateLimiter_->acquire(shutdown_)) throw OperationCancelled();

    net::HTTPRequest request;
    request.url = requestURL(host);
    request.method = net::HTTPMethod::get;
    request.headers = {{"Accept", "application/json"}};
    request.maxBodyBytes = responseBodyCap;

    net::HTTPResponse response;
    try {
        response = transport_->fetch(request);
    } catch (...) {
        std::rethrow_exception(TransportInvocation::mapTransportFailure(std::current_exception()));
    }
    if (response.status < 200 || response.status > 299) {
        throw IntegrationError::malformedResponse("Greencheck: HTTP " + std::to_string(response.status));
    }

    std::string reason;
    try {
        const auto body = nlohmann::json::parse(response.body.begin(), response.body.end());
        const auto green = body.find("green");
        if (!body.is_object() || green == body.end()) {
            reason = "keyNotFound(green)";
        } else if (!green->is_boolean()) {
            reason = "typeMismatch(green)";
        } else {
            return green->get<bool>();
        }
    } catch (const nlohmann::json::exception& error) {
        reason = error.what();
    }
    throw IntegrationError::malformedResponse("Greencheck: " + reason);
}

GreenHostResults checkGreenHosts(const std::vector<std::string>& hosts, GreenHostChecking& checker) {
    GreenHostResults results;
    results.reserve(hosts.size());
    for (const std::string& host : hosts) {
        core::GreenHostStatus status = core::GreenHostStatus::unknown;
        try {
            status = checker.isGreen(host) ? core::GreenHostStatus::green : core::GreenHostStatus::grey;
        } catch (...) {
            // One failing host never stops the run.
        }
        results[host] = status;
    }
    return results;
}

}  // namespace tessel::integrations
