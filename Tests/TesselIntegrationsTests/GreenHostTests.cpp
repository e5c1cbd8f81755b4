// The green-hosting client against a loopback fake of the greencheck service, and the host
// list check over a scripted checker.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <TesselIntegrations/GreenHost.h>
#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/ServiceHosts.h>
#include <TesselNet/URLSessionTransport.h>

#include "FakeService.h"

namespace tessel::integrations {
namespace {

using namespace std::chrono_literals;
using core::GreenHostStatus;

// The greencheck service on the shared fake: one scripted answer per host.
class FakeGreencheck {
public:
    explicit FakeGreencheck(const std::map<std::string, test::FakeAnswer>& answers) {
        for (const auto& [host, answer] : answers) fake_.answer("GET", "/api/v3/greencheck/" + host, answer);
    }

    core::NormalizedURL base() const { return ServiceHosts::at(fake_.base(), "/api/v3/greencheck"); }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : fake_.requests()) out.push_back(request.path);
        return out;
    }
    std::vector<std::string> accepts() const {
        std::vector<std::string> out;
        for (const auto& request : fake_.requests()) out.push_back(request.header("Accept"));
        return out;
    }

private:
    test::FakeService fake_;
};

test::FakeAnswer inlineAnswer(int status, std::string body) {
    test::FakeAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

GreenWebFoundationClient makeClient(const core::NormalizedURL& base) {
    auto transport = std::make_shared<net::URLSessionTransport>(net::URLSessionTransport::defaultUserAgent, 8, 5.0,
                                                                true, net::HTTPAuthentication{});
    auto limiter = std::make_shared<RateLimiter>(RateLimiter::Configuration{30, 60s});
    return GreenWebFoundationClient(transport, limiter, {base});
}

TEST(GreenHostClient, AnswersBecomeStatusesAndFailuresUnknown) {
    FakeGreencheck fake({
        {"green.test", test::FakeAnswer::file("greencheck/green.json")},
        {"grey.test", test::FakeAnswer::file("greencheck/grey.json")},
        {"nokey.test", inlineAnswer(200, R"({"url":"nokey.test"})")},
        {"string.test", inlineAnswer(200, R"({"green":"true"})")},
        {"notjson.test", inlineAnswer(200, "<html>")},
        {"quota.test", inlineAnswer(429, R"({"green":true})")},
        {"broken.test", inlineAnswer(500, "")},
    });
    GreenWebFoundationClient client = makeClient(fake.base());
    const std::vector<std::string> hosts = {"green.test",   "grey.test",  "nokey.test",  "string.test",
                                            "notjson.test", "quota.test", "broken.test", "missing.test"};
    const GreenHostResults results = checkGreenHosts(hosts, client);
    const GreenHostResults expected = {
        {"green.test", GreenHostStatus::green},     {"grey.test", GreenHostStatus::grey},
        {"nokey.test", GreenHostStatus::unknown},   {"string.test", GreenHostStatus::unknown},
        {"notjson.test", GreenHostStatus::unknown}, {"quota.test", GreenHostStatus::unknown},
        {"broken.test", GreenHostStatus::unknown},  {"missing.test", GreenHostStatus::unknown},
    };
    EXPECT_EQ(results, expected);
    EXPECT_EQ(fake.paths().size(), hosts.size()) << "every host is asked, in order, once";
    EXPECT_EQ(fake.paths().front(), "/api/v3/greencheck/green.test");
    for (const std::string& accept : fake.accepts()) EXPECT_EQ(accept, "application/json");
}

TEST(GreenHostClient, StatusOutsideSuccessNamesTheStatus) {
    FakeGreencheck fake({{"quota.test", inlineAnswer(429, "{}")}});
    GreenWebFoundationClient client = makeClient(fake.base());
    try {
        client.isGreen("quota.test");
        FAIL() << "a 429 must throw";
    } catch (const IntegrationError& error) {
        EXPECT_EQ(error, IntegrationError::malformedResponse("Greencheck: HTTP 429"));
    }
}

TEST(GreenHostClient, UnreachableServiceIsANetworkError) {
    core::NormalizedURL base;
    {
        FakeGreencheck gone({});
        base = gone.base();
    }
    GreenWebFoundationClient client = makeClient(base);
    try {
        client.isGreen("a.test");
        FAIL() << "a closed port must throw";
    } catch (const IntegrationError& error) {
        EXPECT_EQ(error.kind(), IntegrationError::Kind::network);
        EXPECT_NE(error.text().find("connectionFailed"), std::string::npos) << error.text();
    }
}

TEST(GreenHostClient, BasePathEndingInSlashKeepsBothSlashes) {
    core::NormalizedURL base{"https", "api.example", std::nullopt, "/api/v3/greencheck/", std::string("k=1")};
    GreenWebFoundationClient client(nullptr, nullptr, {base});
    const core::NormalizedURL url = client.requestURL("shop.test");
    EXPECT_EQ(url.absoluteString(), "https://api.example/api/v3/greencheck//shop.test?k=1");
}

// Answers from a script; throws for hosts scripted to fail.
class ScriptedChecker final : public GreenHostChecking {
public:
    std::map<std::string, std::vector<bool>> answers;  // consumed front first
    std::vector<std::string> asked;
    bool isGreen(const std::string& host) override {
        asked.push_back(host);
        auto& queue = answers[host];
        if (queue.empty()) throw net::HTTPTransportError::timeout();
        const bool answer = queue.front();
        queue.erase(queue.begin());
        return answer;
    }
};

TEST(CheckGreenHosts, FailureOfOneHostDoesNotStopTheNextAndTheLaterAnswerOfARepeatStays) {
    ScriptedChecker checker;
    checker.answers = {{"a.test", {true, false}}, {"b.test", {false}}, {"d.test", {true}}};
    const GreenHostResults results = checkGreenHosts({"a.test", "b.test", "c.test", "d.test", "a.test"}, checker);
    EXPECT_EQ(checker.asked, (std::vector<std::string>{"a.test", "b.test", "c.test", "d.test", "a.test"}));
    const GreenHostResults expected = {{"a.test", GreenHostStatus::grey},
                                       {"b.test", GreenHostStatus::grey},
                                       {"c.test", GreenHostStatus::unknown},
                                       {"d.test", GreenHostStatus::green}};
    EXPECT_EQ(results, expected);
}

TEST(CheckGreenHosts, EmptyListAsksNothing) {
    ScriptedChecker checker;
    EXPECT_TRUE(checkGreenHosts({}, checker).empty());
    EXPECT_TRUE(checker.asked.empty());
}

TEST(TransportFailureMapping, CasesBecomeNetworkTextsAndCancellationStays) {
    const auto mapped = [](std::exception_ptr failure) {
        try {
            std::rethrow_exception(TransportInvocation::mapTransportFailure(failure));
        } catch (const IntegrationError& error) {
            return std::string(error.what());
        } catch (const OperationCancelled&) {
            return std::string("cancelled task");
        }
    };
    EXPECT_EQ(mapped(std::make_exception_ptr(net::HTTPTransportError::timeout())), "network(\"timeout\")");
    EXPECT_EQ(mapped(std::make_exception_ptr(net::HTTPTransportError::tooManyBytes())), "network(\"tooManyBytes\")");
    EXPECT_EQ(mapped(std::make_exception_ptr(net::HTTPTransportError::cancelled())), "network(\"cancelled\")");
    EXPECT_EQ(mapped(std::make_exception_ptr(OperationCancelled())), "cancelled task");
}

}  // namespace
}  // namespace tessel::integrations
