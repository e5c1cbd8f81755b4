// 100 benchmark pages through PelmoraRenderer with a pool of 4: once as 50 concurrent renders
// on each of two connections, once as 100 on one connection. Prints pages/s for both and how
// many replies came back out of send order (above 0: replies are not serialised per
// connection). The service is started beside this program (build/bin/PelmoraRenderer).
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <PelmoraShared/ClientConnection.h>
#include <PelmoraShared/RenderServiceProtocol.h>
#include <PelmoraShared/ServiceProcess.h>
#include <TesselRender/RenderWire.h>

#include "common/BenchSupport.h"
#include "common/RenderBenchPage.h"

namespace rs = pelmora::renderservice;
namespace wire = tessel::render::RenderWire;

namespace {

constexpr int totalPages = 100;
constexpr int poolSize = 4;

struct Outcome {
    double seconds = 0;
    int failed = 0;
    int outOfOrder = 0;
    std::size_t links = 0;
};

rs::Bytes request(int n) {
    const tessel::core::NormalizedURL base{"https", "bench.pelmora.invalid", std::nullopt, "/", std::nullopt};
    return wire::encode(wire::Request::from(tessel::bench::renderBenchPage(n), base, std::nullopt, {}, std::nullopt, false));
}

// One connection's share: `count` renders sent at once; counts replies that overtook an
// earlier call of the same connection.
class Batch {
public:
    Batch(rs::ClientConnection& connection, int first, int count) : remaining_(count) {
        for (int i = 0; i < count; ++i) {
            (void)connection.send(rs::selector::render, request(first + i),
                                  [this](std::optional<rs::Reply> reply) { arrived(std::move(reply)); });
        }
    }
    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return remaining_ == 0; });
    }
    void addTo(Outcome& outcome) {
        std::lock_guard lock(mutex_);
        outcome.failed += failed_;
        outcome.links += links_;
        // A reply is out of order when a call sent before it was answered after it.
        std::uint64_t highest = 0;
        for (auto id : arrivals_) {
            if (id < highest) ++outcome.outOfOrder;
            highest = std::max(highest, id);
        }
    }

private:
    void arrived(std::optional<rs::Reply> reply) {
        std::size_t links = 0;
        const bool ok = reply && reply->data && !reply->text;
        if (ok) links = tessel::bench::linkCount(wire::decodeResponse(*reply->data).html);
        std::lock_guard lock(mutex_);
        if (reply) arrivals_.push_back(reply->id);
        failed_ += ok ? 0 : 1;
        links_ += links;
        if (--remaining_ == 0) done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    int remaining_;
    int failed_ = 0;
    std::size_t links_ = 0;
    std::vector<std::uint64_t> arrivals_;
};

Outcome measure(std::vector<rs::ClientConnection*> connections) {
    const int share = totalPages / static_cast<int>(connections.size());
    const auto start = tessel::bench::Clock::now();
    std::vector<std::unique_ptr<Batch>> batches;
    for (std::size_t c = 0; c < connections.size(); ++c) {
        batches.push_back(std::make_unique<Batch>(*connections[c], static_cast<int>(c) * share, share));
    }
    Outcome outcome;
    for (auto& b : batches) b->wait();
    outcome.seconds = tessel::bench::seconds(start);
    for (auto& b : batches) b->addTo(outcome);
    return outcome;
}

}  // namespace

int main() {
    const auto service = std::filesystem::canonical("/proc/self/exe").parent_path() / "PelmoraRenderer";
    rs::ServiceProcess process = rs::spawnService(service.string());
    {
        rs::ClientConnection first(process.controlFd);
        rs::ClientConnection second(process.controlFd);
        wire::Configuration configuration;
        configuration.poolSize = poolSize;
        configuration.budgetDuration = {8, 0};
        configuration.userAgent = std::string(tessel::render::RenderPoolConfiguration::defaultUserAgent);
        (void)first.call(rs::selector::warmUp, wire::encode(configuration)).get();
        {  // every page of the pool loaded once
            rs::ClientConnection warm(process.controlFd);
            Batch batch(warm, 0, poolSize);
            batch.wait();
        }
        (void)second.call(rs::selector::warmUp, wire::encode(configuration)).get();  // the second one joins the pool

        const Outcome two = measure({&first, &second});
        const Outcome one = measure({&first});
        const double twoRate = totalPages / two.seconds;
        const double oneRate = totalPages / one.seconds;
        std::printf("render-service-bench: %d pages through PelmoraRenderer, pool of %d\n", totalPages, poolSize);
        std::printf("  two connections x 50   %8.1f pages/s   beside one connection x 100: %.1f pages/s\n", twoRate,
                    oneRate);
        std::printf("  out of send order      %8d           goal > 0          %s\n", two.outOfOrder + one.outOfOrder,
                    two.outOfOrder + one.outOfOrder > 0 ? "ok" : "MISSES");
        std::printf("  failed renders         %8d           goal 0            %s\n", two.failed + one.failed,
                    two.failed + one.failed == 0 ? "ok" : "MISSES");
        const std::size_t links = (two.links + one.links) / (2 * totalPages);
        std::printf("  links per page         %8zu           goal 60           %s\n", links, links >= 60 ? "ok" : "MISSES");
    }
    rs::reapService(process);
    return 0;
}
