// Frontier throughput and memory: admission cost per offer (mostly duplicates, as on a real
// crawl where every page links the same navigation), hand-out under many workers, and the
// resident memory a million queued URLs take.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <TesselEngine/URLFrontier.h>
#include <TesselStore/Column.h>

using tessel::engine::URLFrontier;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int urlCount = 1'000'000;

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::vector<tessel::core::NormalizedURL> makeURLs() {
    std::vector<tessel::core::NormalizedURL> urls;
    urls.reserve(urlCount);
    for (int i = 0; i < urlCount; ++i)
        urls.push_back({"https", "www.example.com", std::nullopt,
                        "/category/" + std::to_string(i % 977) + "/product-" + std::to_string(i), std::nullopt});
    return urls;
}

URLFrontier::Scope scope() {
    URLFrontier::Scope s;
    s.maxURLs = 2 * urlCount;  // above the offers, so repeats reach the duplicate test
    s.maxDepth = 255;
    s.contains = [](const tessel::core::NormalizedURL& u) { return u.registrableHost() == "example.com"; };
    return s;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double handOut(int threads, const std::vector<tessel::core::NormalizedURL>& urls) {
    URLFrontier f(scope(), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    for (const auto& u : urls) f.add(u, 1);
    const auto start = Clock::now();
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                while (auto item = f.next()) f.complete(item);
            });
    }
    return static_cast<double>(urls.size()) / seconds(Clock::now() - start);
}

// Offers from many workers at once, as on a crawl: each "page" offers 58 links, nearly all of
// them already known. Offers per second over all threads.
double concurrentOffers(int threads, const std::vector<tessel::core::NormalizedURL>& urls) {
    URLFrontier f(scope(), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    constexpr std::size_t known = 100'000;
    for (std::size_t i = 0; i < known; ++i) f.add(urls[i], 1);
    constexpr int pagesPerThread = 4'000;
    constexpr std::size_t linksPerPage = 58;
    const auto start = Clock::now();
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                std::vector<URLFrontier::Item> page(linksPerPage);
                std::uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(t + 1);
                for (int p = 0; p < pagesPerThread; ++p) {
                    for (std::size_t l = 0; l < linksPerPage; ++l) {
                        state = state * 6364136223846793005ull + 1442695040888963407ull;
                        // One link in fifty is new; the rest repeat known URLs.
                        const std::size_t index = (state >> 33) % 50 == 0 ? known + (state >> 20) % (urls.size() - known)
                                                                           : (state >> 33) % known;
                        page[l].url = urls[index];
                        page[l].depth = 2;
                    }
                    f.addMany(page);
                }
            });
    }
    return static_cast<double>(threads) * pagesPerThread * linksPerPage / seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    // "single": only the one-at-a-time admission, for a profile of that path alone.
    const bool singleOnly = argc > 1 && std::string(argv[1]) == "single";
    const auto urls = makeURLs();

    {
        const double before = residentMB();
        URLFrontier f(scope(), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
        const auto start = Clock::now();
        for (const auto& u : urls) f.add(u, 1);
        const auto admitted = Clock::now();
        for (int round = 0; round < 9; ++round)
            for (const auto& u : urls) f.add(u, 2);
        const auto end = Clock::now();
        const double ns = seconds(end - start) * 1e9 / (10.0 * urlCount);
        const double after = residentMB();
        const auto s = f.statistics();
        std::printf("single admission (add one URL at a time): %.1f ns per offer (goal <= 100 ns) -> %s [%lld admitted, %lld duplicates; %.1f ns per "
                    "admitted URL, %.1f ns per duplicate]\n",
                    ns, ns <= 100.0 ? "met" : "MISSED", static_cast<long long>(s.enqueued),
                    static_cast<long long>(s.rejectedDuplicate), seconds(admitted - start) * 1e9 / urlCount, seconds(end - admitted) * 1e9 / (9.0 * urlCount));
        std::printf("memory: %.0f bytes per queued URL, %.0f MB for 1,000,000 (goal: whole crawl about 1 GB)\n",
                    (after - before) * 1024.0 * 1024.0 / urlCount, after - before);
        // What a lone offer cannot hide: one read at a random place of a table the size of the
        // key table (a batch fetches its slots ahead), each read waiting for the one before.
        const std::size_t slots = f.keyTableCapacity();
        std::size_t mapped = 0;
        auto* table = static_cast<std::uint64_t*>(tessel::store::detail::mapBuffer(slots * sizeof(std::uint64_t), mapped));
        if (!table) return 1;
        for (std::size_t i = 0; i < slots; ++i) table[i] = i * 0x9E3779B97F4A7C15ull;
        std::uint64_t state = 1, sum = 0;
        constexpr int reads = 4'000'000;
        const auto readStart = Clock::now();
        for (int i = 0; i < reads; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull + (sum & 1);
            sum += table[(state >> 17) & (slots - 1)];
        }
        const double readNs = seconds(Clock::now() - readStart) * 1e9 / reads;
        tessel::store::detail::unmapBuffer(table, mapped);
        std::printf("of which one random read of a %.0f MiB table (the key table's size), not overlapped: %.1f ns "
                    "(checksum %llx)\n",
                    static_cast<double>(slots * sizeof(std::uint64_t)) / (1 << 20), readNs,
                    static_cast<unsigned long long>(sum));
    }
    if (singleOnly) return 0;

    {
        // The path a crawl takes: a page's links offered as one batch with their keys, which link
        // discovery has already computed (the key alone is priced below). Same offers in the same
        // order as above, 58 links a page; only the addMany calls are timed.
        constexpr std::size_t linksPerPage = 58;
        std::vector<std::uint64_t> allKeys(urls.size());
        for (std::size_t i = 0; i < urls.size(); ++i) allKeys[i] = urls[i].key();
        URLFrontier f(scope(), URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
        std::vector<URLFrontier::Item> page;
        Clock::duration admitting{}, repeating{};
        for (int round = 0; round < 10; ++round) {
            for (std::size_t start = 0; start < urls.size(); start += linksPerPage) {
                const std::size_t n = std::min(linksPerPage, urls.size() - start);
                page.resize(n);
                for (std::size_t l = 0; l < n; ++l) {
                    page[l].url = urls[start + l];
                    page[l].depth = round == 0 ? 1 : 2;
                }
                const auto t0 = Clock::now();
                f.addMany(page, std::span<const std::uint64_t>(allKeys.data() + start, n));
                (round == 0 ? admitting : repeating) += Clock::now() - t0;
            }
        }
        const auto s = f.statistics();
        const double ns = seconds(admitting + repeating) * 1e9 / (10.0 * urlCount);
        std::printf("batch admission (pages of %zu links, keys known): %.1f ns per offer (goal <= 100 ns) -> %s "
                    "[%lld admitted, %lld duplicates; %.1f ns per admitted URL, %.1f ns per duplicate]\n",
                    linksPerPage, ns, ns <= 100.0 ? "met" : "MISSED", static_cast<long long>(s.enqueued),
                    static_cast<long long>(s.rejectedDuplicate), seconds(admitting) * 1e9 / urlCount,
                    seconds(repeating) * 1e9 / (9.0 * urlCount));
    }

    {
        // The share of the offer cost that is only the URL key (SipHash over the text form),
        // which every offer must pay.
        std::uint64_t sink = 0;
        const auto start = Clock::now();
        for (int round = 0; round < 10; ++round)
            for (const auto& u : urls) sink += u.key();
        const double ns = seconds(Clock::now() - start) * 1e9 / (10.0 * urlCount);
        std::printf("of which URL key alone: %.1f ns per URL (checksum %llx)\n", ns, static_cast<unsigned long long>(sink));
    }

    {
        const double one = concurrentOffers(1, urls);
        const double many = concurrentOffers(32, urls);
        std::printf("offers of 58 links per page: %.0f offers/s from 32 threads beside %.0f from one (ratio %.2f)\n",
                    many, one, many / one);
    }

    const double one = handOut(1, urls);
    const double many = handOut(32, urls);
    std::printf("hand-out: %.0f items/s with 32 threads beside %.0f items/s on one thread (ratio %.2f)\n", many, one,
                many / one);
    return 0;
}
