// The green-hosting client against a loopback fake of the greencheck service, and the host
// list check over a scripted checker.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <TesselIntegrations/GreenHost.h>
#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/ServiceHosts.h>
#include <TesselNet/Clock.h>

#include "FakeService.h"

namespace tessel::integrations {
namespace {

using namespace std::chrono_literals;
using core::GreenHostStatus;

// The greencheck service on the shared fake: one scripted answer per host.
class FakeGreencheck {
public:
    // The host is put into the path as it stands. A host that needs encoding must therefore be
    // given in its encoded form, as "a%3Fb" for "a?b", or the request will not meet its answer.
    explicit FakeGreencheck(const std::map<std::string, test::FakeAnswer>& answers) {
        for (const auto& [host, answer] : answers) fake_.answer("GET", "/api/v3/greencheck/" + host, answer);
    }

    // The address comes from the running fake, so it is of use only as long as this object lives;
    // the test for an unreachable service relies on that.
    core::NormalizedURL base() const { return ServiceHosts::at(fake_.base(), "/api/v3/greencheck"); }
    // Lists the paths in the order the fake recorded them, which lets a test check the sequence of
    // hosts as well as their number.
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
    // Owned by value: the service ends together with this wrapper.
    test::FakeService fake_;
};

// The limit of 30 requests in 60 seconds is above the number that any test using this helper sends
// (eight at most), so no test waits for a slot. No stop token is given; the tests on stopping
// build their own client.
GreenWebFoundationClient makeClient(const core::NormalizedURL& base) {
    auto transport = test::loopbackTransport();
    auto limiter = std::make_shared<RateLimiter>(RateLimiter::Configuration{30, 60s});
    return GreenWebFoundationClient(transport, limiter, {base});
}

TEST(GreenHostClient, AnswersBecomeStatusesAndFailuresUnknown) {
    // The 429 answer carries a body that says green, so the test fails if the body is read without
    // looking at the status first. The host "missing.test" is asked below but has no answer here.
    FakeGreencheck fake({
        {"green.test", test::FakeAnswer::file("greencheck/green.json")},
        {"grey.test", test::FakeAnswer::file("greencheck/grey.json")},
        {"nokey.test", test::FakeAnswer::json(R"({"url":"nokey.test"})", 200)},
        {"string.test", test::FakeAnswer::json(R"({"green":"true"})", 200)},
        {"notjson.test", test::FakeAnswer::json("<html>", 200)},
        {"quota.test", test::FakeAnswer::json(R"({"green":true})", 429)},
        {"broken.test", test::FakeAnswer::json("", 500)},
    });
    GreenWebFoundationClient client = makeClient(fake.base());
    const std::vector<std::string> hosts = {"green.test",   "grey.test",  "nokey.test",  "string.test",
                                            "notjson.test", "quota.test", "broken.test", "missing.test"};
    // isGreen throws for each unusable answer, and checkGreenHosts turns that into unknown for the
    // one host and goes on with the next.
    const GreenHostResults results = checkGreenHosts(hosts, client);
    const GreenHostResults expected = {
        {"green.test", GreenHostStatus::green},     {"grey.test", GreenHostStatus::grey},
        {"nokey.test", GreenHostStatus::unknown},   {"string.test", GreenHostStatus::unknown},
        {"notjson.test", GreenHostStatus::unknown}, {"quota.test", GreenHostStatus::unknown},
        {"broken.test", GreenHostStatus::unknown},  {"missing.test", GreenHostStatus::unknown},
    };
    EXPECT_EQ(results, expected);
    // Eight requests for eight hosts: failed ones are neither repeated nor do they cut the list
    // short.
    EXPECT_EQ(fake.paths().size(), hosts.size()) << "every host is asked, in order, once";
    EXPECT_EQ(fake.paths().front(), "/api/v3/greencheck/green.test");
    for (const std::string& accept : fake.accepts()) EXPECT_EQ(accept, "application/json");
}

TEST(GreenHostClient, StatusOutsideSuccessNamesTheStatus) {
    FakeGreencheck fake({{"quota.test", test::FakeAnswer::json("{}", 429)}});
    GreenWebFoundationClient client = makeClient(fake.base());
    try {
        // Called directly, because checkGreenHosts would replace the exception with unknown and
        // hide its text.
        client.isGreen("quota.test");
        FAIL() << "a 429 must throw";
    } catch (const IntegrationError& error) {
        // Here a 429 is a malformed response that names the status. It is not turned into a quota
        // error, as the analytics client does.
        EXPECT_EQ(error, IntegrationError::malformedResponse("Greencheck: HTTP 429"));
    }
}

TEST(GreenHostClient, UnreachableServiceIsANetworkError) {
    // Declared outside the block so that the address outlives the service it belonged to.
    core::NormalizedURL base;
    {
        // The fake is destroyed at the end of this block, which leaves an address where nothing
        // listens any more.
        FakeGreencheck gone({});
        base = gone.base();
    }
    GreenWebFoundationClient client = makeClient(base);
    try {
        client.isGreen("a.test");
        FAIL() << "a closed port must throw";
    } catch (const IntegrationError& error) {
        EXPECT_EQ(error.kind(), IntegrationError::Kind::network);
        // Only the name of the failure is looked for, so the test does not depend on the rest of
        // the text.
        EXPECT_NE(error.text().find("connectionFailed"), std::string::npos) << error.text();
    }
}

TEST(GreenHostClient, UnreadableBodiesNameWhatIsWrong) {
    // All of these come with a success status, so it is the reading of the body that fails.
    FakeGreencheck fake({
        {"nokey.test", test::FakeAnswer::json(R"({"url":"nokey.test"})")},
        {"null.test", test::FakeAnswer::json(R"({"green":null})")},
        {"string.test", test::FakeAnswer::json(R"({"green":"true"})")},
        {"list.test", test::FakeAnswer::json(R"([true])")},
    });
    GreenWebFoundationClient client = makeClient(fake.base());
    // A missing key, a null and a value of another type are told apart, and the text "true" is not
    // taken for a boolean. For a list the mismatch lies at the top of the document, so the path in
    // the message is empty.
    const std::pair<const char*, const char*> cases[] = {
        {"nokey.test", R"(Greencheck: keyNotFound("green"))"},
        {"null.test", R"(Greencheck: valueNotFound("green"))"},
        {"string.test", R"(Greencheck: typeMismatch("green"))"},
        {"list.test", R"(Greencheck: typeMismatch(""))"},
    };
    for (const auto& [host, text] : cases) {
        EXPECT_EQ(test::thrown<IntegrationError>([&] { (void)client.isGreen(host); }),
                  IntegrationError::malformedResponse(text))
            << host;
    }
}

TEST(GreenHostClient, HostIsOneEncodedPathSegment) {
    // The host is taken as raw text. A question mark must not start a query, and a percent sign is
    // encoded again, so "a%2Fb" becomes "a%252Fb" and stays distinct from "a/b". The ü turns into
    // its two UTF-8 bytes C3 BC. In "a/../b" the slashes are encoded, so the dots cannot act as a
    // step up in the path.
    const std::pair<const char*, const char*> cases[] = {
        {"shop-1.example.test", "/api/v3/greencheck/shop-1.example.test"},
        {"a?b", "/api/v3/greencheck/a%3Fb"},
        {"a%2Fb", "/api/v3/greencheck/a%252Fb"},
        {"bücher.test", "/api/v3/greencheck/b%C3%BCcher.test"},
        {"a/../b", "/api/v3/greencheck/a%2F..%2Fb"},
    };
    // Only requestURL is called on this client, which needs neither transport nor limiter.
    GreenWebFoundationClient offline(nullptr, nullptr,
                                     {ServiceHosts::at(ServiceHosts{}.greenWebFoundation, "/api/v3/greencheck")});
    for (const auto& [host, path] : cases) EXPECT_EQ(offline.requestURL(host).path, path) << host;

    // The second half sends a real request, to show that the encoded path arrives unchanged and is
    // not encoded or decoded again on the way.
    FakeGreencheck fake({{"a%3Fb", test::FakeAnswer::file("greencheck/green.json")}});
    GreenWebFoundationClient client = makeClient(fake.base());
    EXPECT_TRUE(client.isGreen("a?b"));
    EXPECT_EQ(fake.paths(), (std::vector<std::string>{"/api/v3/greencheck/a%3Fb"}));
}

TEST(GreenHostClient, StopDuringTheSecondHostEndsTheCheckWithoutAFurtherRequest) {
    const std::vector<std::string> hosts = {"h1.test", "h2.test", "h3.test", "h4.test", "h5.test"};
    // With slots free the limiter never waits and so never sees the stop; with the budget used up
    // it would.
    for (const std::int64_t slots : {30, 2}) {
        test::FakeService fake;
        for (const std::string& host : hosts) {
            fake.answer("GET", "/api/v3/greencheck/" + host, test::FakeAnswer::file("greencheck/green.json"));
        }
        auto transport = std::make_shared<test::RecordingTransport>();
        std::stop_source stop;
        // The stop is requested from inside the transport when the second fetch is done. This
        // fixes the moment exactly, without a second thread or any timing.
        transport->afterFetch = [&stop](std::size_t count) {
            if (count == 2) stop.request_stop();
        };
        auto clock = std::make_shared<net::ManualClock>();
        // The manual clock serves as both the time source and the sleeper. Nobody moves it forward
        // here, so used slots never become free again.
        auto limiter = std::make_shared<RateLimiter>(RateLimiter::Configuration{slots, 60s}, clock, clock);
        GreenWebFoundationClient client(transport, limiter, {ServiceHosts::at(fake.base(), "/api/v3/greencheck")},
                                        stop.get_token());
        // The cancellation must leave checkGreenHosts as an exception. If it were treated like
        // other failures, the remaining hosts would just be listed as unknown.
        EXPECT_THROW((void)checkGreenHosts(hosts, client), OperationCancelled) << slots;
        EXPECT_EQ(fake.requests().size(), 2u) << slots;
        EXPECT_EQ(limiter->currentLoad(), 2) << "no slot taken after the stop";
    }
}

TEST(GreenHostClient, StopWhileWaitingForASlotEndsTheWait) {
    test::FakeService fake;
    fake.answer("GET", "/api/v3/greencheck/a.test", test::FakeAnswer::file("greencheck/green.json"));
    auto clock = std::make_shared<net::ManualClock>();
    // With a single slot, a.test uses it up and b.test has to wait. On a manual clock that stands
    // still this wait can end only through the stop.
    auto limiter = std::make_shared<RateLimiter>(RateLimiter::Configuration{1, 60s}, clock, clock);
    std::stop_source stop;
    GreenWebFoundationClient client(test::loopbackTransport(), limiter,
                                    {ServiceHosts::at(fake.base(), "/api/v3/greencheck")}, stop.get_token());
    // An exception that leaves a thread's function ends the whole program, so it is caught there
    // and carried over to the test's thread.
    std::exception_ptr failure;
    std::thread check([&] {
        try {
            (void)checkGreenHosts({"a.test", "b.test", "c.test"}, client);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Holds the test until the check is really asleep in the limiter. Without this the stop could
    // come before the wait began, and the test would show something else.
    ASSERT_TRUE(clock->waitForSleepers(1, 10s));
    stop.request_stop();
    // The join has to come before failure is read, since the other thread writes it without a
    // lock.
    check.join();
    EXPECT_THROW(std::rethrow_exception(failure), OperationCancelled);
    // Only a.test was sent; b.test was still waiting for its slot and c.test was never reached.
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(GreenHostClient, BasePathEndingInSlashKeepsBothSlashes) {
    // The client always puts its own slash before the host, so a base path that already ends in
    // one gives two. The query of the base stays behind the extended path.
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
    // The host is noted before anything can throw, so asked also lists the hosts that fail. A host
    // without a script, or with its script used up, gives a timeout.
    bool isGreen(const std::string& host) override {
        asked.push_back(host);
        // Looking up an unknown host with [] adds an empty queue for it, which then leads to the
        // timeout below.
        auto& queue = answers[host];
        if (queue.empty()) throw net::HTTPTransportError::timeout();
        // Copied to a bool before the erase, because front() of a vector<bool> returns a proxy
        // into the storage that erase shifts.
        const bool answer = queue.front();
        queue.erase(queue.begin());
        return answer;
    }
};

TEST(CheckGreenHosts, FailureOfOneHostDoesNotStopTheNextAndTheLaterAnswerOfARepeatStays) {
    ScriptedChecker checker;
    // a.test is asked twice and answers true, then false, so its single entry must end as grey.
    // c.test has no script and stands for the failing host in the middle.
    checker.answers = {{"a.test", {true, false}}, {"b.test", {false}}, {"d.test", {true}}};
    const GreenHostResults results = checkGreenHosts({"a.test", "b.test", "c.test", "d.test", "a.test"}, checker);
    EXPECT_EQ(checker.asked, (std::vector<std::string>{"a.test", "b.test", "c.test", "d.test", "a.test"}));
    const GreenHostResults expected = {{"a.test", GreenHostStatus::grey},
                                       {"b.test", GreenHostStatus::grey},
                                       {"c.test", GreenHostStatus::unknown},
                                       {"d.test", GreenHostStatus::green}};
    EXPECT_EQ(results, expected);
}

TEST(CheckGreenHosts, CancellationOfAnyHostEndsTheCheck) {
    // Two kinds of failure in one list: the timeout of a.test must be passed over, while the
    // cancellation at stop.test must end the check before c.test is asked.
    class CancellingChecker final : public GreenHostChecking {
    public:
        std::vector<std::string> asked;
        bool isGreen(const std::string& host) override {
            asked.push_back(host);
            if (host == "stop.test") throw OperationCancelled();
            throw net::HTTPTransportError::timeout();
        }
    } checker;
    EXPECT_THROW((void)checkGreenHosts({"a.test", "stop.test", "c.test"}, checker), OperationCancelled);
    EXPECT_EQ(checker.asked, (std::vector<std::string>{"a.test", "stop.test"}));
}

TEST(CheckGreenHosts, EmptyListAsksNothing) {
    ScriptedChecker checker;
    EXPECT_TRUE(checkGreenHosts({}, checker).empty());
    EXPECT_TRUE(checker.asked.empty());
}

TEST(TransportFailureMapping, CasesBecomeNetworkTextsAndCancellationStays) {
    // The mapping takes and returns an exception_ptr, so the result is rethrown to see its type.
    // An exception of a third type would leave the helper and fail the test.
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
    // A cancelled transport error becomes an ordinary network error, which costs one host its
    // answer. OperationCancelled, in the line below, passes unchanged, because it has to end the
    // whole check.
    EXPECT_EQ(mapped(std::make_exception_ptr(net::HTTPTransportError::cancelled())), "network(\"cancelled\")");
    EXPECT_EQ(mapped(std::make_exception_ptr(OperationCancelled())), "cancelled task");
}

}  // namespace
}  // namespace tessel::integrations
