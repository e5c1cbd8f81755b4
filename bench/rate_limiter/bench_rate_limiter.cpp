// The outside-data rate limiter: what one uncontended acquire() costs with the list of stamps
// of a nearly full 60-per-minute budget, next to one read of the clock it uses; and that a
// contended wait sleeps instead of spinning (CPU time of a 10-second wait beside its wall time).
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <TesselIntegrations/RateLimiter.h>
#include <TesselNet/Clock.h>

#include "common/BenchSupport.h"

namespace {

using namespace std::chrono_literals;
using tessel::integrations::RateLimiter;
namespace net = tessel::net;

// The boot-time clock shifted by an offset the benchmark moves, so each acquire() ages exactly
// one stamp out while still paying for a real clock read.
class SteppedClock final : public net::Clock {
public:
    net::Instant now() const override { return real_->now() + net::Duration(offset_.load(std::memory_order_relaxed)); }
    void step(net::Duration d) { offset_.fetch_add(d.count(), std::memory_order_relaxed); }

private:
    std::shared_ptr<net::BootTimeClock> real_ = net::BootTimeClock::shared();
    std::atomic<net::Duration::rep> offset_{0};
};

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void uncontendedAcquire() {
    constexpr int rounds = 2'000'000;
    auto clock = std::make_shared<SteppedClock>();
    RateLimiter limiter({60, 59s}, clock);
    for (int i = 0; i < 59; ++i) {
        limiter.acquire();
        clock->step(1s);
    }
    // Each round: the oldest of 59 stamps is one window old, is pruned, and the new one added.
    const double acquireMs = tessel::bench::bestMs(
        [&] {
            for (int i = 0; i < rounds; ++i) {
                clock->step(1s);
                limiter.acquire();
            }
        },
        3);
    auto boot = net::BootTimeClock::shared();
    std::atomic<std::int64_t> sink{0};
    const double readMs = tessel::bench::bestMs(
        [&] {
            for (int i = 0; i < rounds; ++i) {
                clock->step(1s);
                sink.fetch_add(boot->now().time_since_epoch().count(), std::memory_order_relaxed);
            }
        },
        3);
    const double acquireNs = acquireMs * 1e6 / rounds;
    const double readNs = readMs * 1e6 / rounds;
    std::printf(
        "uncontended acquire() with 59 stamps: %.1f ns  (one boot-time clock read: %.1f ns; goal: at most "
        "10 clock reads, %.1f ns) %s\n",
        acquireNs, readNs, 10 * readNs, tessel::bench::verdict(acquireNs, 10 * readNs));
}

void contendedWait() {
    // maxRequests 1 over 5 s: of three callers at once the last one waits 10 s.
    RateLimiter limiter({1, 5s});
    const double cpuStart = processCpuMs();
    const auto wallStart = tessel::bench::Clock::now();
    {
        std::vector<std::jthread> callers;
        for (int i = 0; i < 3; ++i) callers.emplace_back([&] { limiter.acquire(); });
    }
    const double wallMs = tessel::bench::seconds(wallStart) * 1e3;
    const double cpuMs = processCpuMs() - cpuStart;
    std::printf(
        "contended wait, three callers, maxRequests 1: CPU %.2f ms over %.0f ms wall (goal: CPU below 1%% of "
        "wall, %.0f ms) %s\n",
        cpuMs, wallMs, wallMs / 100, tessel::bench::verdict(cpuMs, wallMs / 100));
}

}  // namespace

int main() {
    uncontendedAcquire();
    contendedWait();
    return 0;
}
