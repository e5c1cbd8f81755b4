// What the tests of the clients that sign with a stored OAuth token share: a fake service, a
// credential store holding a token, a fixed wall clock, a limiter whose load shows how many
// slots were taken, and helpers to read what the fake recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <TesselIntegrations/CredentialStore.h>
#include <TesselIntegrations/RateLimiter.h>
#include <TesselNet/URLSessionTransport.h>

#include "FakeService.h"

namespace tessel::integrations::test {

struct BearerFixture {
    FakeService fake;
    WallClock::time_point now = WallClock::time_point(std::chrono::seconds(1'800'000'000));
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
    std::shared_ptr<RateLimiter> limiter =
        std::make_shared<RateLimiter>(RateLimiter::Configuration{1'000, std::chrono::seconds(60)});
    std::shared_ptr<net::HTTPTransport> transport = std::make_shared<net::URLSessionTransport>(
        net::URLSessionTransport::defaultUserAgent, 4, 10.0, true, net::HTTPAuthentication{});

    // A token that expires one hour after `now`.
    void storeToken(IntegrationService service, const std::string& accessToken = "token-1") {
        credentials->save(IntegrationCredential::oauth({accessToken, std::nullopt, now + std::chrono::hours(1)}),
                          service);
    }
    std::function<WallClock::time_point()> clock() const {
        const auto fixed = now;
        return [fixed] { return fixed; };
    }
    // The parsed body of every recorded request, in order.
    std::vector<nlohmann::json> bodies() const {
        std::vector<nlohmann::json> out;
        for (const RecordedRequest& request : fake.requests()) out.push_back(nlohmann::json::parse(request.body));
        return out;
    }
};

inline FakeAnswer jsonAnswer(const nlohmann::json& body, int status = 200) {
    FakeAnswer answer;
    answer.status = status;
    answer.body = body.dump();
    return answer;
}

// Runs `call` and returns the error it throws; a call that returns fails the test.
template <class Error, class Call>
Error thrownBy(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "nothing was thrown";
    throw std::logic_error("nothing was thrown");
}

}  // namespace tessel::integrations::test
