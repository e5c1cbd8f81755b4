// Transport figures on loopback, each printed beside what it is compared with:
//  1. keep-alive throughput: 32 concurrent fetchers against one host, requests per second and
//     the share of fetches that ran on a reused connection, beside the per-host limit;
//  2. an endless chunked body under a 1 MiB cap: body bytes read before tooManyBytes, beside
//     the cap (expected at most cap + one chunk of curl's write size);
//  3. large bodies (4 MiB, with a Content-Length and chunked without one): the fetching
//     thread's CPU per MiB of body, beside a plain copy of the same bytes (the body should land
//     in one buffer sized from the length, or grow geometrically, never copied per chunk).
// Usage: bench_net_transport [seconds=3] [perHostLimit=8]
#include <TesselNet/URLSessionTransport.h>

#include <curl/curl.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace tessel;

namespace {

const std::string& largeBody() {
    static const std::string body = [] {
        std::string text;
        while (text.size() < (4u << 20)) text += "<p>Ein Absatz mit <a href=\"/seite\">Verweis</a>.</p>\n";
        text.resize(4u << 20);
        return text;
    }();
    return body;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Server {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    Server() {
        server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        server.set_keep_alive_max_count(1'000'000);
        server.set_tcp_nodelay(true);  // else Nagle + delayed ACK cap every connection at ~25 answers/s
        server.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            static const std::string body(1024, 'p');
            res.set_content(body, "application/octet-stream");
        });
        server.Get("/large", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(largeBody(), "text/html");
        });
        server.Get("/large-chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [](std::size_t offset, httplib::DataSink& sink) {
                const std::string& body = largeBody();
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body.data() + offset, std::min<std::size_t>(64 * 1024, body.size() - offset));
            });
        });
        server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                static const std::string chunk(8192, 'e');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        server.stop();
        thread.join();
    }
    core::NormalizedURL url(const char* path) const { return core::NormalizedURL{"http", "127.0.0.1", port, path, std::nullopt}; }
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int perHost = argc > 2 ? std::atoi(argv[2]) : 8;
    Server server;

    {
        net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, perHost, 10.0, true,
                                           net::HTTPAuthentication{});
        std::atomic<long> done{0}, reused{0}, failed{0};
        std::atomic<bool> stop{false};
        const auto start = std::chrono::steady_clock::now();
        {
            std::vector<std::jthread> fetchers;
            for (int i = 0; i < 32; ++i) {
                fetchers.emplace_back([&] {
                    const net::HTTPRequest request{server.url("/page"), net::HTTPMethod::get, {}, std::nullopt, 1 << 20};
                    while (!stop.load(std::memory_order_relaxed)) {
                        try {
                            net::HTTPResponse response = transport.fetch(request);
                            ++done;
                            if (response.timing.reusedConnection) ++reused;
                        } catch (const net::HTTPTransportError&) {
                            ++failed;
                        }
                    }
                });
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            stop = true;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("keep-alive, 32 fetchers, 1 host: %.0f requests/s, reusedConnection %.1f %% of %ld fetches "
                    "(%ld failed) | per-host limit %d\n",
                    static_cast<double>(done) / elapsed, done ? 100.0 * static_cast<double>(reused) / static_cast<double>(done) : 0.0,
                    done.load(), failed.load(), perHost);
    }

    {
        net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, perHost, 10.0, true,
                                           net::HTTPAuthentication{});
        const std::int64_t cap = 1 << 20;
        const char* outcome = "no failure (unexpected)";
        try {
            transport.fetch(net::HTTPRequest{server.url("/endless"), net::HTTPMethod::get, {}, std::nullopt, cap});
        } catch (const net::HTTPTransportError& error) {
            outcome = error.what();
        }
        const std::int64_t read = transport.statistics().bodyBytesAtLastCapAbort;
        std::printf("endless chunked body: %s after %lld bytes read | cap %lld, goal <= cap + one chunk (%lld) -> %s\n",
                    outcome, static_cast<long long>(read), static_cast<long long>(cap),
                    static_cast<long long>(cap + CURL_MAX_WRITE_SIZE),
                    read > cap && read <= cap + CURL_MAX_WRITE_SIZE ? "met" : "MISSED");
    }
    {
        net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, perHost, 10.0, true,
                                           net::HTTPAuthentication{});
        const double mib = static_cast<double>(largeBody().size()) / (1 << 20);
        // A plain copy of the body into a fresh buffer: what one unavoidable copy costs.
        double copyMs = 1e300;
        for (int run = 0; run < 20; ++run) {
            const double start = threadCpuMs();
            std::vector<std::uint8_t> copy(largeBody().size());
            std::memcpy(copy.data(), largeBody().data(), copy.size());
            copyMs = std::min(copyMs, threadCpuMs() - start);
        }
        for (const char* path : {"/large", "/large-chunked"}) {
            // Uncompressed, as a server without gzip sends it: decoding would hide the copies.
            const net::HTTPRequest request{
                server.url(path), net::HTTPMethod::get, {{"Accept-Encoding", "identity"}}, std::nullopt, 64 << 20};
            double best = 1e300;
            for (int run = 0; run < 40; ++run) {
                const double start = threadCpuMs();
                const net::HTTPResponse response = transport.fetch(request);
                const double ms = threadCpuMs() - start;
                if (response.body.size() != largeBody().size()) {
                    std::printf("%s: %zu bytes instead of %zu\n", path, response.body.size(), largeBody().size());
                    return 1;
                }
                best = std::min(best, ms);
            }
            std::printf("%-14s 4 MiB body: fetching thread %.3f ms CPU per MiB | a plain copy %.3f ms per MiB "
                        "(ratio %.1f)\n",
                        path, best / mib, copyMs / mib, best / copyMs);
        }
    }
    return 0;
}
