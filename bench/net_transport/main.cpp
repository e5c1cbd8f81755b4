// Transport figures on loopback, each printed beside what it is compared with:
//  1. keep-alive throughput: 32 concurrent fetchers against one host, requests per second and
//     the share of fetches that ran on a reused connection, beside the per-host limit;
//  2. an endless chunked body under a 1 MiB cap: body bytes read before tooManyBytes, beside
//     the cap (expected at most cap + one chunk of curl's write size).
// Usage: bench_net_transport [seconds=3] [perHostLimit=8]
#include <TesselNet/URLSessionTransport.h>

#include <curl/curl.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace tessel;

namespace {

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
    return 0;
}
