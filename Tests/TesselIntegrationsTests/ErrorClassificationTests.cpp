// Classification of non-success answers, the transport failure mapping (and that no failure
// text quotes a request's query, where API keys travel) and the request encoding.
#include <gtest/gtest.h>

#include <string>

#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/RequestEncoding.h>
#include <TesselIntegrations/ServiceHosts.h>
#include <TesselNet/URLSessionTransport.h>

#include "FakeService.h"

namespace tessel::integrations {
namespace {

net::Bytes bytes(const std::string& text) { return net::Bytes(text.begin(), text.end()); }

IntegrationError thrownBy(const net::HTTPResponse& response) {
    try {
        TransportInvocation::throwIfError(response);
    } catch (const IntegrationError& error) {
        return error;
    }
    ADD_FAILURE() << "status " << response.status << " passed";
    return IntegrationError::network("passed");
}

TEST(GoogleAPIErrorEnvelope, ClassifiesByStatusReasonAndMessage) {
    const std::string rateLimit = test::dataFile("google/error-rate-limit.json");
    const std::string forbidden = test::dataFile("google/error-forbidden.json");
    const std::string exhausted = test::dataFile("google/error-resource-exhausted.json");
    const std::string notFound = test::dataFile("google/error-not-found.json");
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<double> seconds;
        IntegrationError expected;
    };
    const Case cases[] = {
        {"300, empty body", 300, "", std::nullopt,
         IntegrationError::malformedResponse("Unerwarteter Status 300: HTTP 300")},
        {"429 wins over an authorisation body", 429, forbidden, 120.0, IntegrationError::quota(120.0)},
        {"429 without seconds", 429, "", std::nullopt, IntegrationError::quota(std::nullopt)},
        {"403 rate limit reason", 403, rateLimit, std::nullopt, IntegrationError::quota(std::nullopt)},
        {"reason in any letter case", 403, R"({"error":{"errors":[{"reason":"DailyLimitExceeded"}]}})", 5.0,
         IntegrationError::quota(5.0)},
        {"403 forbidden takes the first entry's message", 403, forbidden, std::nullopt,
         IntegrationError::unauthorized("User does not have sufficient permission for this property.")},
        {"errors not a list: form B with its status", 403, exhausted, std::nullopt,
         IntegrationError::quota(std::nullopt)},
        {"status member unread while form A reads", 403,
         R"({"error":{"message":"Zu viele","status":"RESOURCE_EXHAUSTED"}})", std::nullopt,
         IntegrationError::unauthorized("Zu viele")},
        {"401 empty body", 401, "", std::nullopt, IntegrationError::unauthorized("HTTP 401")},
        {"500 not JSON", 500, "<html>", std::nullopt,
         IntegrationError::malformedResponse("Unerwarteter Status 500: HTTP 500")},
        {"404 with a message", 404, notFound, std::nullopt,
         IntegrationError::malformedResponse("Unerwarteter Status 404: Requested entity was not found.")},
        {"empty errors list falls back to error.message", 403, R"({"error":{"message":"m","errors":[]}})", std::nullopt,
         IntegrationError::unauthorized("m")},
        {"entry without message falls back to error.message", 401,
         R"({"error":{"message":"m","errors":[{"reason":"authError"}]}})", std::nullopt,
         IntegrationError::unauthorized("m")},
        {"a wrongly typed code makes both forms unreadable", 403, R"({"error":{"code":"x","message":"m"}})",
         std::nullopt, IntegrationError::unauthorized("HTTP 403")},
        {"error not an object", 400, R"({"error":"bad"})", std::nullopt,
         IntegrationError::malformedResponse("Unerwarteter Status 400: HTTP 400")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GoogleAPIErrorEnvelope::classify(c.status, bytes(c.body), c.seconds), c.expected) << c.name;
    }
}

TEST(TransportInvocation, SuccessPassesAndRetryAfterIsPlainSeconds) {
    for (const int status : {200, 204, 299}) {
        net::HTTPResponse response;
        response.status = status;
        EXPECT_NO_THROW(TransportInvocation::throwIfError(response)) << status;
    }
    net::HTTPResponse informational;
    informational.status = 199;
    EXPECT_EQ(thrownBy(informational), IntegrationError::malformedResponse("Unerwarteter Status 199: HTTP 199"));

    const std::pair<const char*, std::optional<double>> headers[] = {
        {"120", 120.0},         {"1.5", 1.5},         {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"120s", std::nullopt}, {"-3", std::nullopt}, {"inf", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, seconds] : headers) {
        net::HTTPResponse response;
        response.status = 429;
        response.headers["retry-after"] = value;
        EXPECT_EQ(thrownBy(response), IntegrationError::quota(seconds)) << value;
    }
}

TEST(TransportInvocation, AnswerFromAServiceIsClassifiedWithItsHeader) {
    test::FakeService fake;
    test::FakeAnswer answer = test::FakeAnswer::file("google/error-rate-limit.json", 429);
    answer.headers["Retry-After"] = "30";
    fake.answer("GET", "/webmasters/v3/sites", answer);
    net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, 4, 5.0, true, {});
    ServiceHosts hosts;
    hosts.searchConsole = fake.base();
    const net::HTTPResponse response =
        transport.fetch({ServiceHosts::at(hosts.searchConsole, "/webmasters/v3/sites", "key=a%20b"),
                         net::HTTPMethod::get,
                         {{"Authorization", "Bearer t"}},
                         std::nullopt,
                         8'388'608});
    EXPECT_EQ(thrownBy(response), IntegrationError::quota(30.0));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/webmasters/v3/sites");
    EXPECT_EQ(requests[0].query, "key=a%20b");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer t");
}

TEST(TransportInvocation, ErrorAnswersNestedDeeperThanTheLimitSayNothing) {
    test::FakeService fake;
    net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, 4, 5.0, true, {});
    ServiceHosts hosts;
    hosts.searchConsole = fake.base();
    struct Case {
        const char* name;
        std::size_t levels;  // of "details", inside the envelope's two objects
        IntegrationError expected;
    };
    const Case cases[] = {
        {"512 levels in all: the message is read", 510, IntegrationError::unauthorized("tief")},
        {"513 levels: only the status", 511, IntegrationError::unauthorized("HTTP 403")},
        {"four million levels: only the status", 4'000'000, IntegrationError::unauthorized("HTTP 403")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string details = std::string(c.levels, '[') + std::string(c.levels, ']');
        fake.answer("GET", "/webmasters/v3/sites",
                    test::FakeAnswer::json(R"({"error":{"message":"tief","details":)" + details + "}}", 403));
        const net::HTTPResponse response = transport.fetch({ServiceHosts::at(hosts.searchConsole, "/webmasters/v3/sites"),
                                                            net::HTTPMethod::get,
                                                            {},
                                                            std::nullopt,
                                                            net::HTTPRequest::jsonMaxBodyBytes});
        EXPECT_EQ(thrownBy(response), c.expected);
    }
}

std::string mappedText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(TransportInvocation::mapTransportFailure(failure));
    } catch (const IntegrationError& error) {
        return error.what();
    } catch (const OperationCancelled&) {
        return "cancelled task";
    }
}

TEST(TransportFailureMapping, ConnectionFailureKeepsItsTextInQuotes) {
    try {
        std::rethrow_exception(TransportInvocation::mapTransportFailure(
            std::make_exception_ptr(net::HTTPTransportError::connectionFailed("x"))));
    } catch (const IntegrationError& error) {
        EXPECT_EQ(error, IntegrationError::network(R"--(connectionFailed("x"))--"));
    }
    EXPECT_EQ(mappedText(std::make_exception_ptr(std::runtime_error("eigener Text"))), R"(network("eigener Text"))");
}

TEST(TransportFailureMapping, NoFailureTextQuotesTheRequestQuery) {
    net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, 4, 5.0, true, {});
    const core::NormalizedURL targets[] = {
        {"http", "127.0.0.1", net::test::closedPort(), "/v1/runPagespeed", std::string("key=SECRET")},
        {"http", "bad host", std::nullopt, "/v1/runPagespeed", std::string("key=SECRET")},
    };
    for (const core::NormalizedURL& url : targets) {
        try {
            transport.fetch({url, net::HTTPMethod::get, {}, std::nullopt, 8'388'608});
            ADD_FAILURE() << "fetched " << url.host;
        } catch (...) {
            const std::string text = mappedText(std::current_exception());
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
            EXPECT_NE(text.find("network("), std::string::npos) << text;
        }
    }
}

TEST(RequestEncoding, EncodesEveryByteOutsideTheUnreservedSet) {
    const std::pair<const char*, const char*> cases[] = {
        {" ", "%20"},
        {"/", "%2F"},
        {":", "%3A"},
        {"\xC3\xBC", "%C3%BC"},  // ü
        {"-._~", "-._~"},
        {"AZaz09", "AZaz09"},
        {"a+b=c&d?", "a%2Bb%3Dc%26d%3F"},
        {"%", "%25"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(RequestEncoding::percentEncoded(input), expected) << input;
}

}  // namespace
}  // namespace tessel::integrations
