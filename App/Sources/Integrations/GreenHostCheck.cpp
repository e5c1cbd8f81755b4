/*
 * Asks a green-hosting service about a list of hosts and stops putting requests through once it
 * cannot be reached. `run` stacks the parts for a single run: transport and limiter go into the
 * client, and the guard wraps the client. The check gets the guard alone, so its calls to the
 * client pass through it.
 */
#include <Integrations/GreenHostCheck.h>

#include <memory>

#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/RateLimiter.h>
#include <TesselNet/HTTPAuthentication.h>
#include <TesselNet/URLSessionTransport.h>

namespace pelmora {

using tessel::integrations::IntegrationError;

bool UnreachableServiceStop::isGreen(const std::string& host) {
    // Worded like the transport's own failure, so callers see the same kind and prefix for hosts
    // that were not asked.
    if (unreachable_) throw IntegrationError::network("connectionFailed(\"service unreachable\")");
    try {
        return inner_.isGreen(host);
    } catch (const IntegrationError& error) {
        // The transport words resolve and connect failures as connectionFailed("…").
        if (error.kind() == IntegrationError::Kind::network && error.text().starts_with("connectionFailed")) {
            // Other network errors, such as one whose text starts differently, leave this unset
            // and the next host is still asked.
            unreachable_ = true;
        }
        throw;
    }
}

tessel::integrations::GreenHostResults GreenHostCheck::run(const std::vector<std::string>& hosts,
                                                          const tessel::core::NormalizedURL& baseURL,
                                                          std::stop_token shutdown) {
    auto transport = std::make_shared<tessel::net::URLSessionTransport>(
        tessel::net::URLSessionTransport::defaultUserAgent, maxConnectionsPerHost, requestTimeout, true,
        tessel::net::HTTPAuthentication{});
    auto limiter = std::make_shared<tessel::integrations::RateLimiter>(
        tessel::integrations::RateLimiter::Configuration{maxRequests, window});
    tessel::integrations::GreenWebFoundationClient client(transport, limiter, {baseURL}, shutdown);
    // Holds a reference to `client`, which must therefore be declared first.
    UnreachableServiceStop guarded(client);
    return tessel::integrations::checkGreenHosts(hosts, guarded);
}

}  // namespace pelmora
