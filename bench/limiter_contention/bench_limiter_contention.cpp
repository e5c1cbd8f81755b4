// AdaptiveHostLimiter under contention: 64 threads loop acquire/release (no politeness delay),
// printed beside the same loop over a bare mutex, the floor of any serialised object.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <TesselNet/AdaptiveHostLimiter.h>

using tessel::net::AdaptiveHostLimiter;

namespace {

constexpr int threads = 64;
constexpr int pairsPerThread = 20'000;

// All threads call the one body object by reference, so it must tolerate concurrent calls; thread
// start-up counts towards the measured time.
template <class Body>
double pairsPerSecond(Body body) {
    std::vector<std::jthread> workers;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < pairsPerThread; ++i) body();
        });
    }
    // Destroying a jthread joins it, so the clock below is read only after every worker has
    // finished its loop.
    workers.clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(threads) * pairsPerThread / seconds;
}

}  // namespace

int main() {
    std::mutex bare;
    long counter = 0;
    const double mutexRate = pairsPerSecond([&] {
        std::lock_guard lock(bare);
        ++counter;
    });

    // One limiter is shared by all 64 threads, so with 5 slots most of them wait and the rate
    // includes blocking and wake-ups.
    AdaptiveHostLimiter polite(AdaptiveHostLimiter::Configuration::polite());
    const double politeRate = pairsPerSecond([&] {
        polite.acquire();
        polite.release();
    });

    // A thread holds at most one slot at a time, so 64 threads never need more than 64.
    AdaptiveHostLimiter wide(AdaptiveHostLimiter::Configuration{64, 64, 64, 20, 2.0, {}});
    const double wideRate = pairsPerSecond([&] {
        wide.acquire();
        wide.release();
    });

    std::printf("%d threads x %d pairs\n", threads, pairsPerThread);
    std::printf("bare mutex lock/unlock:            %12.0f pairs/s (reference)\n", mutexRate);
    std::printf("limiter, polite (5 slots):         %12.0f pairs/s (%.1f%% of the bare mutex)\n", politeRate,
                100.0 * politeRate / mutexRate);
    std::printf("limiter, 64 slots (never waits):   %12.0f pairs/s (%.1f%% of the bare mutex)\n", wideRate,
                100.0 * wideRate / mutexRate);
    // The mutex run must count 64 x 20,000 = 1,280,000 increments; a lost one makes the exit code
    // 1, while the rates never affect it.
    return counter == static_cast<long>(threads) * pairsPerThread ? 0 : 1;
}
