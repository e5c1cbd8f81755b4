// GreenHostCheck: the window's run of the green-hosting check over the hosts of one data set.
//
// A run makes its own transport (a short time-out: the check must not hold anything up when
// the machine is offline) and its own limiter of 30 requests per 60 s, and stops asking once
// the service turned out to be unreachable: the first failure to resolve or connect marks every
// remaining host unknown without a request of its own, so an offline run ends in seconds
// instead of minutes. Blocking; runs on a worker thread of the window.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselIntegrations/GreenHost.h>

namespace pelmora {

class GreenHostCheck {
public:
    static constexpr std::int64_t maxRequests = 30;
    static constexpr std::chrono::seconds window{60};
    static constexpr int maxConnectionsPerHost = 8;
    // Seconds without data before a request gives up.
    static constexpr double requestTimeout = 5.0;
    static constexpr const char* defaultBaseURL = "https://api.thegreenwebfoundation.org/api/v3/greencheck";

    // `shutdown` ends the run early (the window is going away or the data set was replaced):
    // the run then throws OperationCancelled and has no result.
    static tessel::integrations::GreenHostResults run(const std::vector<std::string>& hosts,
                                                     const tessel::core::NormalizedURL& baseURL,
                                                     std::stop_token shutdown);
};

// Passes each host to `inner` until one fails because the service cannot be reached at all
// (name resolution or connection); from then on every host fails at once, unasked.
class UnreachableServiceStop final : public tessel::integrations::GreenHostChecking {
public:
    explicit UnreachableServiceStop(tessel::integrations::GreenHostChecking& inner) : inner_(inner) {}
    bool isGreen(const std::string& host) override;
    bool serviceUnreachable() const noexcept { return unreachable_; }

private:
    tessel::integrations::GreenHostChecking& inner_;
    bool unreachable_ = false;
};

}  // namespace pelmora
