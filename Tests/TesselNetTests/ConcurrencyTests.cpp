#include "Support.h"

#include <TesselNet/URLSessionTransport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tessel::net {
namespace {

using namespace test;

// Many callers on one transport: every fetch gets its own answer, and no more than the
// per-host limit run against one host at the same time.
TEST(TransportConcurrencyTest, ManyCallersShareOneTransportWithinThePerHostLimit) {
    LoopbackServer server;
    std::atomic<int> inFlight{0}, maxInFlight{0};
    server.server().new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.server().Get(R"(/item/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        const int now = ++inFlight;
        int seen = maxInFlight.load();
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("item " + std::string(req.matches[1]), "text/plain");
        --inFlight;
    });
    server.start();

    const int perHost = 3;
    auto transport = std::make_shared<URLSessionTransport>(URLSessionTransport::defaultUserAgent, perHost, 30.0, true,
                                                           HTTPAuthentication{});
    std::atomic<int> mismatches{0}, failures{0}, reused{0};
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < 12; ++w) {
            workers.emplace_back([&, w] {
                for (int i = 0; i < 10; ++i) {
                    const std::string id = std::to_string(w * 100 + i);
                    try {
                        HTTPResponse r = transport->fetch(
                            HTTPRequest{server.url("/item/" + id), HTTPMethod::get, {}, std::nullopt, 1024});
                        if (text(r.body) != "item " + id) ++mismatches;
                        if (r.timing.reusedConnection) ++reused;
                    } catch (const HTTPTransportError&) {
                        ++failures;
                    }
                }
            });
        }
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_LE(maxInFlight.load(), perHost);
    EXPECT_GE(maxInFlight.load(), 2);  // the limit does not serialise everything
    EXPECT_GT(reused.load(), 60);      // pooled handles keep their connections open
}

// TLS sessions and the client identity are shared by concurrent callers.
// Not under ThreadSanitizer: OpenSSL and the test server are not instrumented, and their own
// locking reads as races there. The AddressSanitizer build still runs it.
#if !defined(__SANITIZE_THREAD__)
TEST(TransportConcurrencyTest, ConcurrentHTTPSWithClientCertificate) {
    TempDir dir;
    TestPKI pki(dir);
    LoopbackServer server(pki, true);
    server.server().Get("/s", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("sicher", "application/octet-stream");
    });
    server.start();
    auto transport = std::make_shared<URLSessionTransport>(
        URLSessionTransport::defaultUserAgent, 4, 30.0, true,
        HTTPAuthentication{std::nullopt, std::nullopt, pki.writeClientPKCS12("c.p12", "pw"), "pw", {}}, pki.caFile);
    ASSERT_TRUE(transport->hasClientIdentity());
    std::atomic<int> ok{0};
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < 8; ++w) {
            workers.emplace_back([&] {
                for (int i = 0; i < 5; ++i) {
                    try {
                        if (text(transport->fetch(HTTPRequest{server.url("/s"), HTTPMethod::get, {}, std::nullopt, 0}).body) ==
                            "sicher")
                            ++ok;
                    } catch (const HTTPTransportError& error) {
                        ADD_FAILURE() << error.what();
                    }
                }
            });
        }
    }
    EXPECT_EQ(ok.load(), 40);
}

#endif

}  // namespace
}  // namespace tessel::net
