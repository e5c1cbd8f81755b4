// The crawl limiter against simulated servers: a fake transport draws each response's time
// from a latency distribution, and the simulation runs on its own clock (events in time order,
// no threads, no network), so hours of crawling take milliseconds and every run is the same.
//
// 32 workers take URLs in order; a worker fetches when the limiter has a free slot and
// otherwise waits until a release or an increase frees one, as acquire() does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include <TesselNet/AdaptiveHostLimiter.h>

using tessel::net::AdaptiveHostLimiter;

namespace {

constexpr int workers = 32;

enum class Kind { success, throttle, failure };

struct Answer {
    double seconds;  // from grant to the outcome report
    Kind kind = Kind::success;
};

// The server: answer for URL number `index` fetched at simulated time `now`.
using Server = std::function<Answer(std::int64_t index, double now, std::mt19937& random)>;

struct Sample {
    double time;
    double limit;
};

struct Run {
    std::vector<Sample> limits;                  // the limit after every report
    std::vector<double> latencyBackoffTimes;     // when each latency decrease happened
    std::vector<double> failureDecreaseTimes;    // when each transport-failure decrease happened
    std::int64_t pages = 0;
    std::int64_t throttleAnswers = 0;
    double seconds = 0;
    // Successes reported while at least one fetch that will fail or time out was in flight.
    std::int64_t successesBesideSlowOnes = 0;
    double timeWithSlowOnesInFlight = 0;
    AdaptiveHostLimiter::Diagnostics end;
    std::int64_t peak = 0;

    // Mean limit, weighted by time, over [from, to).
    double meanLimit(double from, double to) const {
        double sum = 0, span = 0;
        for (std::size_t i = 0; i + 1 < limits.size(); ++i) {
            const double a = std::max(from, limits[i].time), b = std::min(to, limits[i + 1].time);
            if (b <= a) continue;
            sum += limits[i].limit * (b - a);
            span += b - a;
        }
        return span > 0 ? sum / span : 0;
    }
    double limitAt(double t) const {
        double value = limits.empty() ? 0 : limits.front().limit;
        for (const Sample& s : limits) {
            if (s.time > t) break;
            value = s.limit;
        }
        return value;
    }
    double minLimit(double from, double to) const {
        double value = 1e300;
        for (const Sample& s : limits)
            if (s.time >= from && s.time < to) value = std::min(value, s.limit);
        return value;
    }
};

Run simulate(const Server& server, std::int64_t urls, std::uint32_t seed = 7) {
    AdaptiveHostLimiter limiter(AdaptiveHostLimiter::Configuration::polite());
    std::mt19937 random(seed);
    struct Event {
        double time;
        std::int64_t index;
        Answer answer;
        bool operator>(const Event& other) const { return time > other.time; }
    };
    std::priority_queue<Event, std::vector<Event>, std::greater<>> inFlight;
    Run run;
    double now = 0;
    std::int64_t next = 0;
    int idle = workers;  // workers without a fetch (waiting for a slot or for a URL)
    int slow = 0;        // failing fetches in flight
    double slowSince = 0;

    const auto startFetches = [&] {
        while (idle > 0 && next < urls && limiter.inFlight() < limiter.capacity()) {
            limiter.acquire();  // never blocks here: a slot is free and there is no delay
            const Answer answer = server(next, now, random);
            if (answer.kind == Kind::failure) {
                if (slow++ == 0) slowSince = now;
            }
            inFlight.push({now + answer.seconds, next++, answer});
            --idle;
        }
    };
    run.limits.push_back({0, limiter.limit()});
    startFetches();
    while (!inFlight.empty()) {
        const Event event = inFlight.top();
        inFlight.pop();
        now = event.time;
        const std::int64_t backoffs = limiter.latencyBackoffs();
        const std::int64_t failures = limiter.transportFailures();
        switch (event.answer.kind) {
            case Kind::success:
                if (slow > 0) ++run.successesBesideSlowOnes;
                limiter.recordSuccess(event.answer.seconds * 1000.0);
                break;
            case Kind::throttle:
                ++run.throttleAnswers;
                limiter.recordServerThrottle();
                break;
            case Kind::failure:
                limiter.recordTransportFailure();
                if (--slow == 0) run.timeWithSlowOnesInFlight += now - slowSince;
                break;
        }
        limiter.release();
        if (limiter.latencyBackoffs() != backoffs) run.latencyBackoffTimes.push_back(now);
        if (limiter.transportFailures() != failures) run.failureDecreaseTimes.push_back(now);
        ++run.pages;
        ++idle;
        run.limits.push_back({now, limiter.limit()});
        startFetches();
    }
    run.seconds = now;
    run.end = limiter.diagnostics();
    run.peak = limiter.peakLimit();
    return run;
}

double uniform(std::mt19937& random, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
}

const char* verdict(bool ok) { return ok ? "ok" : "MISSES"; }

}  // namespace

int main() {
    bool allOk = true;
    const auto report = [&](bool ok) {
        allOk = allOk && ok;
        return verdict(ok);
    };

    // (a) A healthy server whose pages take 50-300 ms each.
    {
        const Server server = [](std::int64_t, double, std::mt19937& r) { return Answer{uniform(r, 0.050, 0.300)}; };
        const Run run = simulate(server, 100'000);
        const double afterRamp = run.limitAt(60);
        const double mean = run.meanLimit(60, run.seconds);
        std::printf("(a) healthy server, 50-300 ms per page, 100000 pages, %d workers\n", workers);
        std::printf("    mean limit after the first minute: %6.2f   goal >= %d   %s\n", mean, workers - 1,
                    report(mean >= workers - 1));
        std::printf("    latency decreases:                 %6lld   goal 0      %s\n",
                    static_cast<long long>(run.end.latencyBackoffs), report(run.end.latencyBackoffs == 0));
        std::printf("    mean limit over the whole crawl:   %6.2f   (limit at 60 s %.1f, %.0f pages/s)\n",
                    run.meanLimit(0, run.seconds), afterRamp, static_cast<double>(run.pages) / run.seconds);
    }

    // (b) The same server degrading to 4x its latency for 30 s, from 120 s on.
    {
        constexpr double from = 120, to = 150;
        const Server server = [](std::int64_t, double now, std::mt19937& r) {
            const double factor = now >= from && now < to ? 4.0 : 1.0;
            return Answer{factor * uniform(r, 0.050, 0.300)};
        };
        const Run run = simulate(server, 40'000);
        std::int64_t inEpisode = 0, before = 0;
        double firstHalving = -1;
        for (double t : run.latencyBackoffTimes) {
            if (t < from) ++before;
            else if (t < to + 1.2) {  // answers started before the end still arrive slow
                if (firstHalving < 0) firstHalving = t;
                ++inEpisode;
            }
        }
        const double limitBefore = run.limitAt(from - 0.001);
        const double limitAfterHalving = firstHalving >= 0 ? run.limitAt(firstHalving) : -1;
        // Recovery: the first moment after the halving at which the limit is back at the top.
        double recovered = -1;
        for (const Sample& s : run.limits) {
            if (firstHalving >= 0 && s.time > firstHalving && s.limit >= workers) {
                recovered = s.time;
                break;
            }
        }
        std::printf("(b) the same server at 4x latency from %.0f s to %.0f s\n", from, to);
        std::printf("    decreases before the episode:      %6lld   goal 0      %s\n", static_cast<long long>(before),
                    report(before == 0));
        std::printf("    decreases in the episode:          %6lld   goal 1      %s\n",
                    static_cast<long long>(inEpisode), report(inEpisode == 1));
        std::printf("    first halving after the start:     %6.2f s goal <= 2 s %s  (limit %.1f -> %.1f)\n",
                    firstHalving - from, report(firstHalving >= from && firstHalving - from <= 2.0), limitBefore,
                    limitAfterHalving);
        std::printf("    back at %d after the halving:      %6.1f s goal recovers %s\n", workers,
                    recovered < 0 ? -1.0 : recovered - firstHalving, report(recovered > 0));
        std::printf("    mean limit: episode %.1f, the minute after %.1f\n", run.meanLimit(from, to),
                    run.meanLimit(to, to + 60));
    }

    // (a') A fast server on loopback (0.2-0.6 ms) where 2 % of the answers catch a scheduling
    // stall of 5-40 ms: jitter, not overload.
    {
        const Server server = [](std::int64_t, double, std::mt19937& r) {
            double s = uniform(r, 0.0002, 0.0006);
            if (uniform(r, 0, 1) < 0.02) s += uniform(r, 0.005, 0.040);
            return Answer{s};
        };
        const Run run = simulate(server, 100'000);
        const double mean = run.meanLimit(run.seconds / 2, run.seconds);
        std::printf("(a') fast server with scheduling jitter, 100000 pages\n");
        std::printf("    latency decreases:                 %6lld   goal 0      %s\n",
                    static_cast<long long>(run.end.latencyBackoffs), report(run.end.latencyBackoffs == 0));
        std::printf("    mean limit, second half:           %6.2f   goal >= %d   %s\n", mean, workers - 1,
                    report(mean >= workers - 1));
    }

    // (c) A server that answers 503 (fast) for 10 s from 60 s on: every 503 halves, as before.
    {
        constexpr double from = 60, to = 70;
        const Server server = [](std::int64_t, double now, std::mt19937& r) {
            if (now >= from && now < to) return Answer{0.005, Kind::throttle};
            return Answer{uniform(r, 0.050, 0.300)};
        };
        const Run run = simulate(server, 30'000);
        double recovered = -1;
        for (const Sample& s : run.limits) {
            if (s.time > to + 1 && s.limit >= workers) {
                recovered = s.time;
                break;
            }
        }
        const double floor = run.minLimit(from, to + 1);
        std::printf("(c) 503 answers from %.0f s to %.0f s\n", from, to);
        const bool each = run.end.serverThrottleResponses == run.throttleAnswers;
        std::printf("    throttle decreases:                %6lld   goal one per 503 (%lld) %s\n",
                    static_cast<long long>(run.end.serverThrottleResponses),
                    static_cast<long long>(run.throttleAnswers), report(each));
        std::printf("    lowest limit in the stretch:       %6.2f   goal 1 (the floor) %s\n", floor,
                    report(floor == 1.0));
        std::printf("    back at %d after the stretch:      %6.1f s goal recovers %s\n", workers,
                    recovered < 0 ? -1.0 : recovered - to, report(recovered > 0));
    }

    // (d) A healthy server where 30 of the first 100 URLs fail: 15 time out after 10 s and
    // 15 are refused at once.
    {
        std::vector<int> failing(100, 0);
        std::mt19937 pick(11);
        std::vector<int> order(100);
        for (int i = 0; i < 100; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), pick);
        for (int i = 0; i < 30; ++i) failing[order[i]] = i < 15 ? 2 : 1;
        const Server server = [&](std::int64_t index, double, std::mt19937& r) {
            if (index < 100 && failing[index] == 2) return Answer{10.0, Kind::failure};
            if (index < 100 && failing[index] == 1) return Answer{0.002, Kind::failure};
            return Answer{uniform(r, 0.050, 0.300)};
        };
        const Run run = simulate(server, 5'000);
        const double rateBeside = run.timeWithSlowOnesInFlight > 0
                                      ? static_cast<double>(run.successesBesideSlowOnes) / run.timeWithSlowOnesInFlight
                                      : 0;
        const double mean = run.meanLimit(0, 20);
        std::printf("(d) 30 of the first 100 URLs fail (15 time out after 10 s, 15 refused at once)\n");
        std::printf("    failure decreases:                 %6zu   (of 30 failures)\n", run.failureDecreaseTimes.size());
        std::printf("    mean limit in the first 20 s:      %6.2f   goal > 1    %s\n", mean, report(mean > 1.5));
        std::printf("    pages/s while slow ones wait:      %6.1f   goal > 0    %s  (%lld pages in %.1f s)\n",
                    rateBeside, report(rateBeside > 10), static_cast<long long>(run.successesBesideSlowOnes),
                    run.timeWithSlowOnesInFlight);
        std::printf("    limit at 30 s:                     %6.2f   goal above 1 %s\n", run.limitAt(30),
                    report(run.limitAt(30) > 1));
        std::printf("    whole crawl: %lld pages in %.1f s\n", static_cast<long long>(run.pages), run.seconds);
    }
    std::printf("%s\n", allOk ? "all goals met" : "SOME GOALS MISSED");
    return allOk ? 0 : 1;
}
