#include "Support.h"

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselNet/LocalAddress.h>
#include <TesselNet/URLSessionTransport.h>

#include "../../Sources/TesselNet/src/http/CurlOptions.h"

#include <brotli/encode.h>
#include <curl/curl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace tessel::net {
namespace {

using namespace test;

// Tests that need a predictable connection or handle pass perHost 1; tests that wait for a
// time-out pass a short requestTimeout.
std::shared_ptr<URLSessionTransport> makeTransport(double requestTimeout = 30.0, int perHost = 4) {
    return std::make_shared<URLSessionTransport>(URLSessionTransport::defaultUserAgent, perHost, requestTimeout, true,
                                                 HTTPAuthentication{});
}

// A cap of 0 means no limit on the body.
HTTPRequest get(core::NormalizedURL url, std::int64_t cap = 0, HTTPRequestHeaders headers = {}) {
    return HTTPRequest{std::move(url), HTTPMethod::get, std::move(headers), std::nullopt, cap};
}

// Returns the kind of the expected failure. A fetch that succeeds is recorded as a test failure
// first, so the value returned then cannot let a caller expecting "other" pass. Exceptions of
// another type go through to the test.
HTTPTransportError::Kind failureKind(HTTPTransport& transport, const HTTPRequest& request) {
    try {
        transport.fetch(request);
    } catch (const HTTPTransportError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "fetch of " << request.url.absoluteString() << " succeeded";
    return HTTPTransportError::Kind::other;
}

std::string gzipped(const std::string& input) {
    z_stream stream{};
    // 15 is the largest window size and the added 16 makes zlib write a gzip header and trailer
    // instead of its own format.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, input.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // The buffer is larger than deflateBound asks for, so a single call with Z_FINISH compresses
    // everything; total_out then gives the real length.
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string brotlied(const std::string& input) {
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    std::string out(size, '\0');
    // size goes in as the room available and comes back as the number of bytes written, which the
    // resize then uses.
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, input.size(),
                          reinterpret_cast<const uint8_t*>(input.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// The counters on both routes show what the response alone cannot: the target of the redirect was
// never requested.
TEST(TransportRedirectTest, RedirectIsReturnedNotFollowed) {
    LoopbackServer server;
    std::atomic<int> oldHits{0}, newHits{0};
    server.server().Get("/old", [&](const httplib::Request&, httplib::Response& res) {
        ++oldHits;
        res.status = 302;
        // The relative target and the escaped letter must come back exactly as sent, neither
        // resolved against the request URL nor decoded.
        res.set_header("Location", "/new?x=1&y=%41");
        res.set_content("moved", "text/plain");
    });
    server.server().Get("/new", [&](const httplib::Request&, httplib::Response& res) {
        ++newHits;
        res.set_content("new", "text/plain");
    });
    // A redirect status without a Location header must give an empty optional, not an empty
    // string.
    server.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 301; });
    server.start();
    auto transport = makeTransport();

    HTTPResponse response = transport->fetch(get(server.url("/old")));
    EXPECT_EQ(response.status, 302);
    EXPECT_TRUE(response.isRedirect());
    EXPECT_EQ(response.location, "/new?x=1&y=%41");
    EXPECT_EQ(text(response.body), "moved");
    EXPECT_EQ(oldHits.load(), 1);
    EXPECT_EQ(newHits.load(), 0);

    HTTPResponse gone = transport->fetch(get(server.url("/gone")));
    EXPECT_EQ(gone.status, 301);
    EXPECT_EQ(gone.location, std::nullopt);
}

TEST(TransportRequestLineTest, PathGoesOutAsRecorded) {
    // A stored row may hold any path; the request must name that path and no other, so curl
    // may not remove dot segments on its own.
    RawServer server("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", false);
    auto transport = makeTransport();
    // Built directly rather than through the normalizer, which might change the path before the
    // transport sees it. The query holds a dot segment too, and it must stay as well.
    const core::NormalizedURL url{"http", "127.0.0.1", server.port(), "/a/../b/%2E%2E/./c", "q=1&p=/../x"};
    EXPECT_EQ(transport->fetch(get(url)).status, 204);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The comparison covers the whole request line, so an added, removed or re-escaped character
    // shows up.
    EXPECT_TRUE(requests[0].starts_with("GET /a/../b/%2E%2E/./c?q=1&p=/../x HTTP/1.1\r\n")) << requests[0];
}

TEST(TransportHeaderTest, RepeatedFieldsJoinAndNoCookieStore) {
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> cookieHeaders;
    server.server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        // The two cookies are separated by another field, so joining has to work by name and not
        // only for neighbouring lines. They must be joined in order of arrival, giving "a=1, b=2".
        res.headers.emplace("Set-Cookie", "a=1");
        res.headers.emplace("X-Mixed-Case", "v");
        res.headers.emplace("Set-Cookie", "b=2");
        res.set_content("ok", "text/html; charset=utf-8");
    });
    server.server().Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        cookieHeaders.push_back(req.has_header("Cookie") ? req.get_header_value("Cookie") : "<none>");
        res.set_content("ok", "text/plain");
    });
    server.start();
    auto transport = makeTransport();

    HTTPResponse response = transport->fetch(get(server.url("/set")));
    EXPECT_EQ(response.headers.at("set-cookie"), "a=1, b=2");
    EXPECT_EQ(response.headers.at("x-mixed-case"), "v");
    // Callers look headers up by lower-case name, so no upper-case ASCII letter may be left in any
    // key.
    for (const auto& [name, value] : response.headers)
        for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
    EXPECT_TRUE(response.isHTML());

    // /set has just sent cookies to this transport. The first request must carry none of them, and
    // the second only the one it names itself.
    transport->fetch(get(server.url("/echo")));
    transport->fetch(get(server.url("/echo"), 0, {{"Cookie", "session=abc"}}));
    EXPECT_EQ(cookieHeaders, (std::vector<std::string>{"<none>", "session=abc"}));
}

TEST(TransportHeaderTest, RequestHeadersReplaceDefaultsForThatRequestOnly) {
    LoopbackServer server;
    std::mutex mutex;
    // The second element counts the User-Agent lines, which tells a replaced default from one sent
    // next to the caller's header.
    std::vector<std::tuple<std::string, size_t, std::string, std::string>> seen;
    server.server().Get("/h", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        seen.emplace_back(req.get_header_value("User-Agent"), req.get_header_value_count("User-Agent"),
                          req.get_header_value("Accept"), req.get_header_value("Accept-Encoding"));
        res.set_content("ok", "text/plain");
    });
    server.start();
    auto transport = makeTransport();

    // The names are written in unusual case on purpose: a default must be recognised and replaced
    // whatever case the caller uses.
    transport->fetch(get(server.url("/h"), 0, {{"user-agent", "RobotsCheck/2"}, {"ACCEPT", "text/plain"}}));
    transport->fetch(get(server.url("/h")));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::get<0>(seen[0]), "RobotsCheck/2");
    EXPECT_EQ(std::get<1>(seen[0]), 1u);
    EXPECT_EQ(std::get<2>(seen[0]), "text/plain");
    // The second request names no headers, so all three defaults must be back, unaffected by the
    // request before it.
    EXPECT_EQ(std::get<0>(seen[1]), URLSessionTransport::defaultUserAgent);
    EXPECT_EQ(std::get<2>(seen[1]), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(std::get<3>(seen[1]), "gzip, deflate, br");
}

TEST(TransportHeaderTest, EachRequestOnAThreadSendsItsOwnHeaders) {
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> seen;  // X-Test (or "none"), User-Agent
    server.server().Get("/h", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        seen.emplace_back(req.has_header("X-Test") ? req.get_header_value("X-Test") : "none",
                          req.get_header_value("User-Agent"));
        res.set_content("ok", "text/plain");
    });
    server.start();
    auto transport = makeTransport();
    // A second transport with its own user agent, used from the same thread, shows whether header
    // state leaks from one transport to another.
    auto other = std::make_shared<URLSessionTransport>("Other/1", 4, 30.0, true, HTTPAuthentication{});
    const HTTPRequestHeaders one{{"X-Test", "1"}}, two{{"X-Test", "2"}};
    // The sequence covers the transitions that could leave stale headers behind: the same set
    // twice, a changed set, no extra header, another transport, and the first set again after all
    // of these.
    const std::pair<URLSessionTransport*, HTTPRequestHeaders> requests[] = {
        {transport.get(), one}, {transport.get(), one}, {transport.get(), two},
        {transport.get(), {}},  {other.get(), {}},      {transport.get(), one}};
    for (const auto& [sender, headers] : requests) sender->fetch(get(server.url("/h"), 0, headers));
    const std::string ours = URLSessionTransport::defaultUserAgent;
    const std::vector<std::pair<std::string, std::string>> expected{{"1", ours},    {"1", ours},         {"2", ours},
                                                                    {"none", ours}, {"none", "Other/1"}, {"1", ours}};
    EXPECT_EQ(seen, expected);
}

// Follows one buffer by its address: equal data pointers prove that the memory was reused, and
// different ones that it was not.
TEST(TransportBodyTest, ARecycledBufferHoldsTheNextBodyOfItsThreadAlone) {
    LoopbackServer server;
    // Long, but within what a thread keeps for itself.
    static_assert(50'000 <= maxThreadBodyBytes);
    server.server().Get("/long", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(50'000, 'l'), "text/plain");
    });
    server.server().Get("/short", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("short", "text/plain");
    });
    server.start();
    auto transport = makeTransport();

    HTTPResponse first = transport->fetch(get(server.url("/long")));
    // Noted before the body is moved away, since first.body no longer refers to this memory
    // afterwards.
    const std::uint8_t* memory = first.body.data();
    recycleBodyBuffer(std::move(first.body));
    // Another thread does not see this thread's buffer.
    std::thread([&] {
        const HTTPResponse elsewhere = transport->fetch(get(server.url("/short")));
        EXPECT_EQ(text(elsewhere.body), "short");
        // The recycled buffer is still allocated, so a fresh buffer cannot happen to get the same
        // address.
        EXPECT_NE(elsewhere.body.data(), memory);
    }).join();
    HTTPResponse second = transport->fetch(get(server.url("/short")));
    EXPECT_EQ(text(second.body), "short");
    // Five bytes land in the buffer that held 50,000, and the text comparison above shows that
    // nothing of the longer body remains.
    EXPECT_EQ(second.body.data(), memory);
    // A cap still cuts the body in a recycled buffer larger than the cap.
    recycleBodyBuffer(std::move(second.body));
    HTTPRequest capped = get(server.url("/long"), 1000);
    // With this flag a body over the cap is cut and marked instead of failing the fetch. The
    // recycled buffer has room for all 50,000 bytes, so its capacity must not stand in for the cap
    // of 1000.
    capped.truncatesAtCap = true;
    const HTTPResponse cut = transport->fetch(capped);
    EXPECT_EQ(text(cut.body), std::string(1000, 'l'));
    EXPECT_TRUE(cut.truncated);

    // A buffer past the kept size is freed, not kept.
    Bytes large;
    // One byte over the limit is enough to be turned away.
    large.reserve(maxRecycledBodyBytes + 1);
    recycleBodyBuffer(std::move(large));
    // cut still holds the buffer recycled before, so this thread has nothing else kept and a
    // capacity of 0 shows that the large one was dropped.
    EXPECT_EQ(takeBodyBuffer().capacity(), 0u);
}

TEST(TransportBodyTest, ABufferBeyondAThreadsOwnServesTheNextLargeBodyOfAnyThread) {
    // Larger than what a thread keeps for itself, so the buffer has to go to the store shared by
    // all threads.
    constexpr std::size_t largeBytes = maxThreadBodyBytes * 3 + 7;
    LoopbackServer server;
    server.server().Get("/large", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(largeBytes, 'g'), "text/plain");
    });
    server.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("small", "text/plain");
    });
    server.start();
    auto transport = makeTransport();

    HTTPResponse first = transport->fetch(get(server.url("/large")));
    // Stops the test here if the body is not of the expected size, as the address checks below
    // would then mean nothing.
    ASSERT_EQ(first.body.size(), largeBytes);
    const std::uint8_t* memory = first.body.data();
    recycleBodyBuffer(std::move(first.body));
    // Not this thread's own: its next small page gets another buffer.
    HTTPResponse small = transport->fetch(get(server.url("/small")));
    EXPECT_EQ(text(small.body), "small");
    EXPECT_NE(small.body.data(), memory);
    std::thread([&] {
        // A small page on another thread leaves it for a large one.
        const HTTPResponse otherSmall = transport->fetch(get(server.url("/small")));
        EXPECT_EQ(text(otherSmall.body), "small");
        EXPECT_NE(otherSmall.body.data(), memory);
        // The large body on this second thread must land in the memory that the first thread gave
        // back.
        HTTPResponse large = transport->fetch(get(server.url("/large")));
        EXPECT_EQ(text(large.body), std::string(largeBytes, 'g'));
        EXPECT_EQ(large.body.data(), memory);
        // Taken, it is no other thread's until given back.
        const HTTPResponse whileTaken = transport->fetch(get(server.url("/large")));
        EXPECT_EQ(text(whileTaken.body), std::string(largeBytes, 'g'));
        // large still holds the shared buffer, so a second large body fetched meanwhile has to get
        // memory of its own.
        EXPECT_NE(whileTaken.body.data(), memory);
        recycleBodyBuffer(std::move(large.body));
    }).join();
    HTTPResponse again = transport->fetch(get(server.url("/large")));
    EXPECT_EQ(text(again.body), std::string(largeBytes, 'g'));
    // The other thread recycled the buffer before it was joined, so the first thread gets it back
    // here.
    EXPECT_EQ(again.body.data(), memory);
}

TEST(TransportCapTest, DeclaredLengthAboveCapFailsBeforeTheBody) {
    // The server declares cap + 1 bytes and then sends nothing: only a check of the declared
    // length can end this fetch before the time-out.
    RawServer server("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1001\r\n\r\n", true);
    auto transport = makeTransport(30.0);
    const auto start = std::chrono::steady_clock::now();
    // 1001 declared bytes against a cap of 1000 is the smallest excess, and it has to be reported
    // as a size failure rather than as a time-out.
    EXPECT_EQ(failureKind(*transport, get(server.url("/big"), 1000)), HTTPTransportError::Kind::tooManyBytes);
    // Ten seconds leave room for a slow machine and still lie far below the 30-second time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(TransportCapTest, SizesAroundTheCap) {
    LoopbackServer server;
    // The number in the path sets the size, so one route serves each declared length the cases
    // need.
    server.server().Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
    server.server().Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t total = std::stoul(req.matches[1]);
        // A chunked answer declares no length, so only counting the bytes as they arrive can
        // enforce the cap.
        res.set_chunked_content_provider("application/octet-stream", [total](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= total) {
                sink.done();
                return true;
            }
            // Pieces of at most 700 bytes: a total of 1001 goes out as 700 and 301, so the cap of
            // 1000 is crossed in the second piece and not in the first.
            std::string chunk(std::min<std::size_t>(700, total - offset), 'y');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server.start();
    auto transport = makeTransport();

    struct Case {
        std::string path;
        std::int64_t cap;
        std::optional<std::size_t> expectedSize;  // nullopt: tooManyBytes
    };
    // The pairs lie one byte around the cap: exactly 1000 passes and 1001 fails, both with a
    // declared length and chunked. Caps of 0 and -1 both mean no limit.
    const Case cases[] = {
        {"/size/1000", 1000, 1000},   {"/size/1001", 1000, std::nullopt}, {"/size/999", 1000, 999},
        {"/size/200000", 0, 200000},  {"/size/5000", -1, 5000},           {"/chunked/1000", 1000, 1000},
        {"/chunked/1001", 1000, std::nullopt}, {"/chunked/50000", 0, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " cap " + std::to_string(c.cap));
        if (c.expectedSize) {
            HTTPResponse response = transport->fetch(get(server.url(c.path), c.cap));
            EXPECT_EQ(response.body.size(), *c.expectedSize);
        } else {
            EXPECT_EQ(failureKind(*transport, get(server.url(c.path), c.cap)), HTTPTransportError::Kind::tooManyBytes);
        }
    }

    // A HEAD answer carries no body, so its declared length does not trip the cap.
    HTTPResponse head = transport->fetch(HTTPRequest{server.url("/size/5000"), HTTPMethod::head, {}, std::nullopt, 1000});
    EXPECT_EQ(head.status, 200);
    // The declared length of 5000 lies above the cap of 1000, yet the fetch must succeed with an
    // empty body.
    EXPECT_TRUE(head.body.empty());
}

TEST(TransportCapTest, EndlessChunkedBodyStopsAtTheCap) {
    LoopbackServer server;
    server.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(8192, 'z');
            // write reports failure once the client has closed the connection, which ends the
            // otherwise endless provider and lets the server shut down.
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server.start();
    auto transport = makeTransport();
    const std::int64_t cap = 100'000;
    EXPECT_EQ(failureKind(*transport, get(server.url("/endless"), cap)), HTTPTransportError::Kind::tooManyBytes);
    TransportStatistics stats = transport->statistics();
    EXPECT_EQ(stats.capAborts, 1);
    // The count must lie above the cap, since the abort comes with the write that crosses it. curl
    // hands over at most CURL_MAX_WRITE_SIZE bytes at a time, so it cannot exceed the cap by more
    // than one such write.
    EXPECT_GT(stats.bodyBytesAtLastCapAbort, cap);
    EXPECT_LE(stats.bodyBytesAtLastCapAbort, cap + CURL_MAX_WRITE_SIZE);
}

TEST(TransportCapTest, TruncatingRequestKeepsTheBeginningOfALongerBody) {
    LoopbackServer server;
    server.server().Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        std::string body(std::stoul(req.matches[1]), 'x');
        // The alphabet repeats every 26 bytes, so the position of a byte can be told from its
        // value and a body cut at the wrong end would be noticed.
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
        res.set_content(body, "text/plain");
    });
    server.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(8192, 'z');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server.start();
    auto transport = makeTransport();
    struct Case {
        std::string path;
        std::size_t size;
        bool truncated;
    };
    // A body of exactly 1000 bytes is complete and must not be marked as truncated; one byte more
    // is cut to 1000 and marked. The endless body shows that the fetch ends at the cap without
    // waiting for the server.
    for (const Case& c : {Case{"/size/999", 999, false}, Case{"/size/1000", 1000, false},
                          Case{"/size/1001", 1000, true}, Case{"/size/500000", 1000, true},
                          Case{"/endless", 1000, true}}) {
        SCOPED_TRACE(c.path);
        HTTPRequest request = get(server.url(c.path), 1000);
        request.truncatesAtCap = true;
        const HTTPResponse response = transport->fetch(request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body.size(), c.size);
        EXPECT_EQ(response.truncated, c.truncated);
        if (c.path != "/endless") {
            // 27 characters reach one past the alphabet, so the last one is "a" again.
            EXPECT_EQ(text(response.body).substr(0, 27), "abcdefghijklmnopqrstuvwxyza");
        }
    }
    // Cutting on request is a success and must not be counted among the aborts.
    EXPECT_EQ(transport->statistics().capAborts, 0);
}

TEST(TransportHeaderTest, HeadersAndTrailersBeyondTheirCapFailTheFetch) {
    // Trailer lines without end after a chunked body: curl hands each one over, so only our
    // own count stops them. The connection stays open, so nothing but the cap ends the fetch.
    std::string endlessTrailers =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n";
    // Three times the header limit, so the trailers alone exceed it whatever the size of the
    // response head.
    for (int i = 0; endlessTrailers.size() < 3 * URLSessionTransport::maxHeaderBytes; ++i)
        endlessTrailers += "X-Trailer-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
    // Held open after the reply, so the end of the connection cannot end the fetch in place of the
    // limit.
    RawServer trailers(endlessTrailers, true);
    auto transport = makeTransport(30.0);
    const auto start = std::chrono::steady_clock::now();
    // The body is only the five bytes of "hello", far below the cap of 1,000,000, so the trailers
    // must be what causes this error kind.
    EXPECT_EQ(failureKind(*transport, get(trailers.url("/"), 1'000'000)), HTTPTransportError::Kind::tooManyBytes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(transport->statistics().capAborts, 0);  // the body cap was not what stopped it

    // One header line of 1 MB: curl rejects it before our count, which must not read as a
    // shortage of memory.
    RawServer hugeLine("HTTP/1.1 200 OK\r\nX-Huge: " + std::string(1 << 20, 'h') + "\r\nContent-Length: 2\r\n\r\nok",
                       false);
    EXPECT_EQ(failureKind(*transport, get(hugeLine.url("/"), 1'000'000)), HTTPTransportError::Kind::tooManyBytes);

    // 5,000 cookies stay well inside the cap.
    std::string cookies = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    for (int i = 0; i < 5000; ++i) cookies += "Set-Cookie: c" + std::to_string(i) + "=value; Path=/\r\n";
    cookies += "Content-Length: 2\r\n\r\nok";
    RawServer many(cookies, false);
    const HTTPResponse response = transport->fetch(get(many.url("/"), 1'000'000));
    EXPECT_EQ(text(response.body), "ok");
    // The joined value begins with the first two cookies in the order in which they were sent.
    EXPECT_TRUE(response.headers.at("set-cookie").starts_with("c0=value; Path=/, c1=value"));
}

// Differing lengths leave it unclear where the body ends, so they must fail the fetch, while
// repeating the same length is harmless and must be accepted.
TEST(TransportHeaderTest, ConflictingContentLengthsFailTheFetch) {
    struct Case {
        const char* name;
        std::string lengthLines;
        std::optional<std::string> body;  // nullopt: the fetch fails
    };
    // Each way of giving two lengths appears with equal and with different values. The differing
    // pair is sent in both orders, so a rule that simply takes the first, the last or the larger
    // value would be caught.
    const Case cases[] = {
        {"one", "Content-Length: 5\r\n", "hello"},
        {"same twice", "Content-Length: 5\r\nContent-Length: 5\r\n", "hello"},
        {"same in a list", "Content-Length: 5, 5\r\n", "hello"},
        {"two different", "Content-Length: 2\r\nContent-Length: 5\r\n", std::nullopt},
        {"two different, larger first", "Content-Length: 5\r\nContent-Length: 2\r\n", std::nullopt},
        {"different in a list", "Content-Length: 5, 2\r\n", std::nullopt},
    };
    auto transport = makeTransport(30.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is "hello" in each case, and each case has its own server, so no connection is
        // carried over to the next.
        RawServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + c.lengthLines + "\r\nhello", false);
        if (c.body) {
            EXPECT_EQ(text(transport->fetch(get(server.url("/"))).body), *c.body);
            continue;
        }
        try {
            transport->fetch(get(server.url("/")));
            ADD_FAILURE() << "accepted";
        } catch (const HTTPTransportError& error) {
            EXPECT_EQ(error.kind(), HTTPTransportError::Kind::other);
            // The message is compared by its beginning only, so that whatever follows it may
            // change.
            EXPECT_TRUE(error.text().starts_with("Widersprüchliche Content-Length-Angaben")) << error.text();
        }
    }
}

// Checks the capacity of the body buffer as well as its content: the declared length may save
// reallocations but must not let a server claim memory at will.
TEST(TransportCapTest, BodyBufferIsSizedFromTheDeclaredLengthButNeverBeyondTheCap) {
    const std::string huge = "Content-Length: 4611686018427387904\r\n";  // 2^62, far more than is sent
    const std::string body(200'000, 'b');  // many reads of the socket
    struct Case {
        std::string name;
        std::string reply;
        std::int64_t cap;
        bool truncates;
        std::optional<std::size_t> size;  // nullopt: the fetch fails (the body ends early)
        std::size_t maxCapacity;
    };
    // With the huge length and a cap of 1000, only 1000 bytes may be reserved. Without a cap the
    // fetch has to fail, because the connection closes after 200,000 bytes of the declared 2^62.
    // With a declared length of 5, the rest of what the server sends is not part of the body.
    const Case cases[] = {
        {"true length", "Content-Length: 200000\r\n", 1'000'000, false, 200'000, 200'000},
        {"lying, truncating at the cap", huge, 1000, true, 1000, 1000},
        {"lying, no cap", huge, 0, false, std::nullopt, 0},
        {"shorter than the body", "Content-Length: 5\r\n", 1'000'000, false, 5, 5},
    };
    auto transport = makeTransport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + c.reply + "\r\n" + body, false);
        HTTPRequest request = get(server.url("/page"), c.cap);
        request.truncatesAtCap = c.truncates;
        if (!c.size) {
            // Any transport error will do here; what matters is that the impossible length ends in
            // one and not in a failed allocation.
            EXPECT_THROW(transport->fetch(request), HTTPTransportError);
            continue;
        }
        const HTTPResponse response = transport->fetch(request);
        EXPECT_EQ(text(response.body), body.substr(0, *c.size));
        EXPECT_EQ(response.truncated, c.truncates);
        // One buffer of the declared size; a lying length never reserves past the cap.
        EXPECT_EQ(response.body.capacity(), c.maxCapacity);
    }
}

TEST(TransportEncodingTest, GzipAndBrotliArriveDecoded) {
    const std::string original = [] {
        std::string s;
        // 4000 lines of 24 or 25 characters make about 99,000 bytes that repeat every 50 lines, so
        // the compressed forms are much smaller and the byte counts below can tell wire size from
        // decoded size.
        for (int i = 0; i < 4000; ++i) s += "<p>Zeile " + std::to_string(i % 50) + " mit Text</p>\n";
        return s;
    }();
    const std::string gz = gzipped(original), br = brotlied(original);
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> acceptEncodings;
    auto handler = [&](const std::string& encoding, const std::string& payload) {
        // The encoding and the payload are captured by copy because these parameters are gone once
        // the factory returns; the mutex and the list belong to the test and are captured by
        // reference.
        return [&, encoding, payload](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                acceptEncodings.push_back(req.get_header_value("Accept-Encoding"));
            }
            res.set_header("Content-Encoding", encoding);
            res.set_content(payload, "application/octet-stream");  // keeps httplib from compressing again
        };
    };
    server.server().Get("/gzip", handler("gzip", gz));
    server.server().Get("/br", handler("br", br));
    server.start();
    auto transport = makeTransport();

    struct Case {
        std::string path;
        HTTPRequestHeaders headers;
        std::string expectedAcceptEncoding;
        std::size_t wireSize;
    };
    // The last two cases set Accept-Encoding themselves, once in lower case. The caller's value
    // must replace the default, and the body must still arrive decoded.
    const Case cases[] = {
        {"/gzip", {}, "gzip, deflate, br", gz.size()},
        {"/br", {}, "gzip, deflate, br", br.size()},
        {"/br", {{"Accept-Encoding", "br"}}, "br", br.size()},
        {"/gzip", {{"accept-encoding", "gzip"}}, "gzip", gz.size()},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.path + " asking " + c.expectedAcceptEncoding);
        HTTPResponse response = transport->fetch(get(server.url(c.path), 0, c.headers));
        EXPECT_EQ(text(response.body), original);
        std::lock_guard lock(mutex);
        // After case i the server must have seen i + 1 requests: one per fetch, with no repeat
        // under another encoding.
        ASSERT_EQ(acceptEncodings.size(), i + 1);
        EXPECT_EQ(acceptEncodings.back(), c.expectedAcceptEncoding);
        // Bytes on the wire are counted before decoding.
        EXPECT_GT(response.timing.responseBytesReceived, static_cast<std::int64_t>(c.wireSize));
        // The margin of 1000 bytes leaves room for the response headers, while a count of decoded
        // bytes would go far beyond it.
        EXPECT_LT(response.timing.responseBytesReceived, static_cast<std::int64_t>(c.wireSize + 1000));
    }
}

// Both fetches run one after the other on the same thread, so the second finds the connection of
// the first idle and must use it.
TEST(TransportTimingTest, SecondRequestReusesTheConnection) {
    LoopbackServer server;
    server.server().Get("/t", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(3000, 'a'), "application/octet-stream");
    });
    server.start();
    auto transport = makeTransport();
    HTTPResponse first = transport->fetch(get(server.url("/t")));
    HTTPResponse second = transport->fetch(get(server.url("/t")));
    EXPECT_FALSE(first.timing.reusedConnection);
    EXPECT_TRUE(second.timing.reusedConnection);
    for (const HTTPResponse* r : {&first, &second}) {
        EXPECT_EQ(r->timing.protocolName, "http/1.1");
        EXPECT_GE(r->timing.ttfbMS, 0.0);
        // The first byte cannot arrive after the transfer has ended, so this also catches values
        // taken from different transfers.
        EXPECT_LE(r->timing.ttfbMS, r->timing.totalMS);
        EXPECT_GT(r->timing.totalMS, 0.0);
        // The count includes the response headers, so it must exceed the 3000 body bytes by more
        // than 40.
        EXPECT_GT(r->timing.responseBytesReceived, 3000 + 40);
    }
}

TEST(TransportTimingTest, ConnectionTheServerClosedIsReplacedByANewOne) {
    // The server ends every connection after its second request: the handle that kept the
    // connection must notice it is gone and connect again instead of failing.
    LoopbackServer server;
    // Two requests per connection, after which the server closes it.
    server.server().set_keep_alive_max_count(2);
    server.server().Get("/t", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(3000, 'a'), "application/octet-stream");
    });
    server.start();
    // One connection per host, so that each request meets the connection left by the one before
    // it.
    auto transport = makeTransport(30.0, 1);
    // Requests 1, 3 and 5 open a new connection, while 2 and 4 reuse the one just opened.
    const bool expectedReuse[] = {false, true, false, true, false};
    for (std::size_t i = 0; i < std::size(expectedReuse); ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1));
        HTTPResponse response = transport->fetch(get(server.url("/t")));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body.size(), 3000u);
        EXPECT_EQ(response.timing.reusedConnection, expectedReuse[i]);
    }
}

TEST(TransportRequestTest, PostSendsBodyAndHeadersWithoutExpect) {
    LoopbackServer server;
    std::string seenBody, seenType, seenMethod;
    // Starts as true, so the check at the end passes only if the handler ran and found no Expect
    // header.
    bool sawExpect = true;
    server.server().Post("/api", [&](const httplib::Request& req, httplib::Response& res) {
        seenBody = req.body;
        seenType = req.get_header_value("Content-Type");
        sawExpect = req.has_header("Expect");
        res.set_content(R"({"ok":true})", "application/json");
    });
    server.start();
    auto transport = makeTransport();
    const std::string payload = "{\"data\":\"" + std::string(5000, 'q') + "\"}";
    // The sender names no header itself, so the content type checked below must come from
    // HTTPRequest::json.
    HTTPResponse response = transport->fetch(HTTPRequest::json(server.url("/api"), bytes(payload)));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(text(response.body), R"({"ok":true})");
    EXPECT_EQ(seenBody, payload);
    EXPECT_EQ(seenType, "application/json");
    EXPECT_FALSE(sawExpect);
}

TEST(TransportRequestTest, RawCharactersInThePathAreEscaped) {
    RawServer server("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", false);
    auto transport = makeTransport();
    // Mixes a space, the two UTF-8 bytes of a letter outside ASCII and an existing escape. The
    // first two must be escaped, while %2F has to stay and not become %252F.
    core::NormalizedURL url{"http", "127.0.0.1", server.port(), "/a b/\xC3\xBC%2F", std::string("q=x y")};
    EXPECT_EQ(transport->fetch(get(url)).status, 204);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].starts_with("GET /a%20b/%C3%BC%2F?q=x%20y HTTP/1.1\r\n")) << server.requests()[0];
}

TEST(TransportFailureTest, FailuresMapToTheirCases) {
    // One second keeps the time-out case short.
    auto transport = makeTransport(1.0);
    // Nothing listens on this port, so the connection is refused at once and the result does not
    // depend on the time-out.
    core::NormalizedURL closed{"http", "127.0.0.1", closedPort(), "/", std::nullopt};
    EXPECT_EQ(failureKind(*transport, get(closed)), HTTPTransportError::Kind::connectionFailed);

    RawServer silent("", true);  // accepts and never answers
    EXPECT_EQ(failureKind(*transport, get(silent.url("/stall"))), HTTPTransportError::Kind::timeout);

    RawServer hangUp("", false);  // accepts and closes without an answer
    EXPECT_EQ(failureKind(*transport, get(hangUp.url("/"))), HTTPTransportError::Kind::connectionFailed);

    // The space makes the host unusable, so no request can be formed from this URL.
    core::NormalizedURL unusable{"http", "bad host", std::nullopt, "/", std::nullopt};
    try {
        transport->fetch(get(unusable));
        ADD_FAILURE() << "fetched an unusable URL";
    } catch (const HTTPTransportError& error) {
        // Compares the whole error, kind and text, so the message has to name the URL that could
        // not be used.
        EXPECT_EQ(error, HTTPTransportError::other("URL nicht darstellbar: http://bad host/"));
    }

    // The greeting of another protocol: the connection itself worked, so this must not be reported
    // as a failed connection.
    RawServer notHTTP("SSH-2.0-OpenSSH_9.2\r\n", false);
    EXPECT_EQ(failureKind(*transport, get(notHTTP.url("/"))), HTTPTransportError::Kind::other);
}

// An option that carries policy must never be dropped silently: a refused one fails with its
// name and libcurl's reason; an accepted one passes without a trace.
TEST(TransportOptionTest, RefusedOptionsFailNamingTheOption) {
    // A bare handle without a transport, since only the option macros are under test; unique_ptr
    // cleans it up however the test ends.
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
    ASSERT_TRUE(handle);
    EXPECT_NO_THROW(TESSEL_CURL_SET(handle.get(), CURLOPT_PROTOCOLS_STR, "http,https"));
    EXPECT_NO_THROW(TESSEL_CURL_SET(handle.get(), CURLOPT_FOLLOWLOCATION, 0L));

    // Runs one setter and returns the text of its error. The word "accepted" stands for no error,
    // and as it does not begin like the expected message, the comparison then fails.
    const auto refusal = [](const std::function<void()>& set) -> std::string {
        try {
            set();
        } catch (const HTTPTransportError& error) {
            EXPECT_EQ(error.kind(), HTTPTransportError::Kind::other);
            return error.text();
        }
        return "accepted";
    };
    // rfind with position 0 matches only at the start, so a result of 0 means that the text begins
    // with the prefix. What follows is libcurl's own reason, which the test leaves open.
    EXPECT_EQ(refusal([&] { TESSEL_CURL_SET(handle.get(), CURLOPT_PROTOCOLS_STR, "http,nosuchprotocol"); })
                  .rfind("libcurl lehnt die Option CURLOPT_PROTOCOLS_STR ab: ", 0),
              0u);
    // A negative size limit is out of range, so libcurl refuses it. The curl_off_t type is needed
    // because curl reads this option as a 64-bit value through variable arguments.
    EXPECT_EQ(refusal([&] { TESSEL_CURL_SET(handle.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t{-1}); })
                  .rfind("libcurl lehnt die Option CURLOPT_MAXFILESIZE_LARGE ab: ", 0),
              0u);

    std::unique_ptr<CURLSH, CURLSHcode (*)(CURLSH*)> share(curl_share_init(), curl_share_cleanup);
    ASSERT_TRUE(share);
    // For a share handle the macro yields the message as a value instead of throwing, so both
    // outcomes are compared as strings.
    EXPECT_EQ(TESSEL_CURL_SHARE_SET(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS), "");
    // CURL_LOCK_DATA_LAST only marks the end of the enumeration and is no kind of data that can be
    // shared, so libcurl must refuse it.
    EXPECT_EQ(TESSEL_CURL_SHARE_SET(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_LAST)
                  .rfind("libcurl lehnt die Option CURLSHOPT_SHARE ab: ", 0),
              0u);
}

TEST(TransportFailureTest, HeaderInjectionIsRefusedBeforeSending) {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false);
    auto transport = makeTransport();
    // Line breaks in a value would start a header line of their own, with a full CR LF as well as
    // with a bare LF. The null byte needs the explicit length 3, as the string would otherwise end
    // after "a". Names are held to the same rule and may not contain spaces either.
    const HTTPRequestHeaders bad[] = {
        {{"X-Test", "a\r\nInjected: yes"}},
        {{"Cookie", "s=1\nX: y"}},
        {{"X-Test", std::string("a\0b", 3)}},
        {{"X-Bad\r\nName", "v"}},
        {{"X Bad", "v"}},
        {{"", "v"}},
    };
    for (const HTTPRequestHeaders& headers : bad) {
        try {
            transport->fetch(get(server.url("/"), 0, headers));
            ADD_FAILURE() << "accepted a bad header";
        } catch (const HTTPTransportError& error) {
            EXPECT_EQ(error.kind(), HTTPTransportError::Kind::other);
            EXPECT_NE(error.text().find("Header"), std::string::npos) << error.text();
        }
    }
    // The server counts connections on its own thread, so it gets a moment to notice one before
    // the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Zero connections show that the headers were checked before anything was opened, not merely
    // before the request was written.
    EXPECT_EQ(server.connections(), 0);
    // A clean request afterwards still works on the same transport.
    EXPECT_EQ(transport->fetch(get(server.url("/"))).status, 200);
    EXPECT_EQ(server.connections(), 1);
}


// A transfer that fails leaves nothing behind on the pooled handle: the next request of the same
// thread (which takes the same handle back) goes out and is answered. A failed name look-up once
// left the handle refusing every later transfer before it was sent.
TEST(TransportFailureTest, TheNextRequestAfterAFailedTransferIsSent) {
    LoopbackServer server;
    server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.start();
    RawServer hangUp("", false);
    // One connection per host and a single calling thread, so each fetch meets the handle that the
    // failed one used.
    auto transport = makeTransport(2.0, 1);
    // Each entry fails at a different stage: looking up the name, connecting, and waiting for the
    // answer. The top-level domain "invalid" is reserved and never resolves.
    const struct {
        const char* name;
        core::NormalizedURL url;
        HTTPTransportError::Kind kind;
    } failures[] = {
        {"name that never resolves", {"http", "dead.invalid", std::nullopt, "/", std::nullopt},
         HTTPTransportError::Kind::connectionFailed},
        {"refused connection", {"http", "127.0.0.1", closedPort(), "/", std::nullopt},
         HTTPTransportError::Kind::connectionFailed},
        {"connection closed without an answer", hangUp.url("/"), HTTPTransportError::Kind::connectionFailed},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        // Failure and success alternate three times, so state that builds up or shows only after a
        // second failure is found too.
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(failureKind(*transport, get(failure.url)), failure.kind);
            // Caught here so that one broken round is reported with its number and the remaining
            // rounds and cases still run.
            try {
                const HTTPResponse response = transport->fetch(get(server.url("/ok")));
                EXPECT_EQ(response.status, 200);
                EXPECT_EQ(text(response.body), "ok");
            } catch (const HTTPTransportError& error) {
                ADD_FAILURE() << "round " << round << ": " << error.what();
            }
        }
    }
}

// Every spelling of an address on the user's machine or network, as a link could write it.
// Requests that refuse local addresses never connect to any of them.
struct LocalSpelling {
    const char* name;
    const char* host;
};
const LocalSpelling localSpellings[] = {
    {"loopback", "127.0.0.1"},
    {"short form", "127.1"},
    {"hexadecimal", "0x7f.1"},
    {"octal", "0177.0.0.1"},
    {"one number", "2130706433"},
    {"other loopback address", "127.0.0.2"},
    {"name", "localhost"},
    {"IPv6 loopback", "[::1]"},
    {"IPv4-mapped IPv6", "[::ffff:127.0.0.1]"},
    {"full-width digits", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.\xEF\xBC\x90.\xEF\xBC\x90.\xEF\xBC\x91"},
    {"unspecified", "0.0.0.0"},
    {"private 10/8", "10.1.2.3"},
    {"private 172.16/12", "172.16.0.1"},
    {"private 192.168/16", "192.168.1.1"},
    {"shared 100.64/10", "100.64.0.1"},
    {"link-local (metadata service)", "169.254.169.254"},
    {"IPv6 link-local", "[fe80::1]"},
    {"IPv6 unique local", "[fc00::1]"},
};

// Host names outside ASCII are converted in the character set of the locale, by curl and by the
// resolver alike: UTF-8, as in the application (Qt takes the environment's locale), not the C
// locale a test starts in.
class UTF8Locale {
public:
    // The name is copied into a string because a later setlocale call may overwrite the storage it
    // points to. The locale belongs to the whole process, so the change also reaches code on other
    // threads until the destructor restores it.
    UTF8Locale() : previous_(std::setlocale(LC_CTYPE, nullptr)) { EXPECT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8")); }
    ~UTF8Locale() { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

// The address a link with `host` becomes once normalised for crawling.
core::NormalizedURL linkTo(const std::string& host, int port, const std::string& path) {
    // Goes through the real normalizer, so the tests see a host in the form the crawler would
    // store and not as it was typed.
    const auto url = core::URLNormalizer::tryNormalize("http://" + host + ":" + std::to_string(port) + path,
                                                       core::NormalizationPolicy::crawl());
    EXPECT_TRUE(url) << host;
    // A link that cannot be normalized is recorded as a failure above, and the empty URL lets the
    // caller carry on with its other cases.
    return url.value_or(core::NormalizedURL{});
}

TEST(TransportLocalAddressTest, EverySpellingOfALocalAddressIsRefusedBeforeConnecting) {
    const UTF8Locale utf8;
    RawServer trap("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
    auto transport = makeTransport(2.0, 1);
    for (const LocalSpelling& spelling : localSpellings) {
        SCOPED_TRACE(spelling.name);
        // Each link carries the port of the trap, so the loopback spellings would really reach a
        // listening server if they were not refused.
        HTTPRequest request = get(linkTo(spelling.host, trap.port(), "/admin/delete?id=1"));
        request.refusesLocalAddresses = true;
        try {
            transport->fetch(request);
            ADD_FAILURE() << "fetched";
        } catch (const HTTPTransportError& error) {
            // The kind must be the refusal itself: a private address that merely cannot be reached
            // would give a connection error or a time-out instead.
            EXPECT_EQ(error.kind(), HTTPTransportError::Kind::refusedAddress) << error.what();
            EXPECT_TRUE(error.text().starts_with("nicht abgerufen: lokale oder private Adresse (")) << error.text();
        }
    }
    EXPECT_EQ(trap.connections(), 0);

    // Without the refusal the same transport reaches the trap: the refusal, not a failure to
    // connect, kept it away.
    EXPECT_EQ(transport->fetch(get(core::NormalizedURL{"http", "127.1", trap.port(), "/", std::nullopt})).status, 200);
    EXPECT_EQ(trap.connections(), 1);
}

// A connection kept open from a request that could go there serves no refusing request.
TEST(TransportLocalAddressTest, AKeptConnectionToALocalAddressIsNotReused) {
    // Held open after the answer, so the transport has a live connection that it could offer to
    // the next request.
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true);
    auto transport = makeTransport(2.0, 1);
    const core::NormalizedURL url{"http", "localhost", server.port(), "/", std::nullopt};
    EXPECT_EQ(transport->fetch(get(url)).status, 200);
    // Same URL, transport and thread as before, so the flag is the only thing that can keep the
    // open connection from being used.
    HTTPRequest refusing = get(url);
    refusing.refusesLocalAddresses = true;
    // The server reads just one request per connection, so a reused one would run into the
    // time-out of 2 seconds and give another error kind.
    EXPECT_EQ(failureKind(*transport, refusing), HTTPTransportError::Kind::refusedAddress);
    // A request sent over a new connection would have been recorded as a second entry.
    EXPECT_EQ(server.requests().size(), 1u);
}

// An environment variable set for the lifetime of the object.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned. A variable that was not set leaves previous_ empty, and the destructor then
        // removes it instead of setting it to nothing.
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> previous_;
};

// Through a proxy from the environment curl connects to the proxy, here one on the user's own
// machine: it still carries requests to hosts elsewhere, and a local host is refused by its name.
TEST(TransportLocalAddressTest, ThroughAProxyTheHostIsCheckedByItsName) {
    RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
    // Set before the transport is made and restored when the test ends, so no other test goes
    // through this proxy.
    const EnvironmentVariable variable("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    auto transport = makeTransport(2.0, 1);
    // Builds the URL without the normalizer, so the host reaches the check exactly as written in
    // the list below.
    const auto refusing = [](const std::string& host) {
        HTTPRequest request = get(core::NormalizedURL{"http", host, std::nullopt, "/page", std::nullopt});
        request.refusesLocalAddresses = true;
        return request;
    };
    EXPECT_EQ(transport->fetch(refusing("192.0.2.1")).status, 200);  // a documentation address: elsewhere
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A request through a proxy names the full URL instead of only the path, which shows that it
    // went this way and not straight to the host.
    EXPECT_TRUE(proxy.requests()[0].starts_with("GET http://192.0.2.1/page HTTP/1.1\r\n")) << proxy.requests()[0];
    for (const char* host : {"127.1", "localhost", "10.1.2.3", "[::1]"}) {
        EXPECT_EQ(failureKind(*transport, refusing(host)), HTTPTransportError::Kind::refusedAddress) << host;
    }
    // Still the one connection from the first request: the refused hosts were not even passed on
    // to the proxy.
    EXPECT_EQ(proxy.connections(), 1);
}

TEST(LocalAddressTest, AddressesAreLocalByTheirNetwork) {
    const char* const local[] = {"127.0.0.1",
                                 "127.255.255.254",
                                 "0.0.0.0",
                                 "10.0.0.1",
                                 "172.16.0.1",
                                 "172.31.255.255",
                                 "192.168.0.1",
                                 "100.64.0.1",
                                 "169.254.169.254",
                                 "::1",
                                 "::",
                                 "fe80::1",
                                 "febf::1",
                                 "fc00::1",
                                 "fd12:3456::1",
                                 "::ffff:127.0.0.1",
                                 "::ffff:10.1.1.1",
                                 "::127.0.0.1"};
    const char* const elsewhere[] = {"8.8.8.8",     "172.32.0.1",     "172.15.255.255", "192.169.0.1",
                                     "100.128.0.1", "169.255.0.1",    "11.0.0.1",       "2001:db8::1",
                                     "fec0::1",     "::ffff:8.8.8.8", "2606:4700::1111"};
    const auto check = [](const char* text, bool expected) {
        SCOPED_TRACE(text);
        sockaddr_in v4{};
        sockaddr_in6 v6{};
        const sockaddr* address = nullptr;
        // inet_pton accepts only a complete dotted address for AF_INET, so a text it turns down is
        // tried as IPv6 next. The family has to be set by hand, because inet_pton fills in just
        // the address and the functions under test receive a plain sockaddr.
        if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
            v4.sin_family = AF_INET;
            address = reinterpret_cast<const sockaddr*>(&v4);
        } else {
            ASSERT_EQ(inet_pton(AF_INET6, text, &v6.sin6_addr), 1);
            v6.sin6_family = AF_INET6;
            address = reinterpret_cast<const sockaddr*>(&v6);
        }
        EXPECT_EQ(isLocalAddress(address), expected);
        // The address must print exactly as it was written, so entries in both lists have to use
        // the form that addressText produces.
        EXPECT_EQ(addressText(address), text);
    };
    for (const char* text : local) check(text, true);
    for (const char* text : elsewhere) check(text, false);
}

TEST(LocalAddressTest, HostsAreLocalInEverySpelling) {
    const UTF8Locale utf8;
    for (const LocalSpelling& spelling : localSpellings) {
        // The port and path are only there to form a complete link; the check looks at the
        // normalized host alone.
        EXPECT_TRUE(isLocalHost(linkTo(spelling.host, 80, "/").host)) << spelling.name;
    }
    // Names that do not resolve and public literals are not local.
    for (const char* host : {"dead.invalid", "8.8.8.8", "[2001:db8::1]", "", "[]"}) {
        EXPECT_FALSE(isLocalHost(host)) << host;
    }
}

}  // namespace
}  // namespace tessel::net
