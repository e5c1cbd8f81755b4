// Joining outside rows to a crawl of 1,000,000 rows, beside what the figures are held against:
// - building the crawled-row index: ms, and the bytes of both maps beside the store's own
//   reserved bytes (URLStore::memoryReport);
// - attaching 25,000 search-analytics rows by URL (a fresh index each call, as the
//   workspace does) and 25,000 analytics rows by path, beside 25,000 x (one normalisation +
//   one probe) measured alone on a built index;
// - reading a 25,000-row search-analytics answer with parseUserJSON, beside the JSON
//   library's own parser without the depth guard and with a callback (quadratic).
// Timings are the best of three runs, in thread CPU time. Run by hand from a release build:
//   build/app/bin/bench_outside_rows

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <TesselCore/JSONFields.h>
#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselIntegrations/StoreURLIndex.h>
#include <TesselStore/URLStore.h>

#include "common/BenchSupport.h"

using tessel::bench::bestMs;
using tessel::core::NormalizationPolicy;
using tessel::core::URLNormalizer;
using tessel::fixtures::SyntheticCrawl;
using tessel::integrations::StoreAttachment;
using tessel::integrations::StoreURLIndex;
using tessel::store::URLID;
using tessel::store::URLStore;

namespace {

constexpr std::int64_t wantedRows = 1'000'000;
constexpr int outsideRows = 25'000;

double mib(double bytes) { return bytes / 1'048'576.0; }

// Every 40th row's address as the service would report it: with "www." and a trailing slash
// for every third, and one row in ten an address the crawl never saw.
std::vector<StoreAttachment::Keyed<int>> searchRows(const URLStore& store) {
    std::vector<StoreAttachment::Keyed<int>> rows;
    const std::int64_t step = store.count() / outsideRows;
    for (int i = 0; i < outsideRows; ++i) {
        const URLID id{static_cast<std::uint32_t>(i * step)};
        std::string url = store.absoluteString(id);
        if (i % 10 == 9) {
            url += "-nie-gecrawlt";
        } else if (i % 3 == 0) {
            url.insert(url.find("://") + 3, "www.");
            if (url.find('?') == std::string::npos) url += '/';
        }
        rows.push_back({std::move(url), i});
    }
    return rows;
}

std::vector<StoreAttachment::Keyed<int>> analyticsRows(const URLStore& store) {
    std::vector<StoreAttachment::Keyed<int>> rows;
    const std::int64_t step = store.count() / outsideRows;
    for (int i = 0; i < outsideRows; ++i) {
        std::string path = store.path(URLID{static_cast<std::uint32_t>(i * step + 1)});
        if (i % 10 == 9) path += "/nie-gecrawlt";
        rows.push_back({std::move(path), i});
    }
    return rows;
}

std::string searchAnswer(int rows) {
    std::string text = R"({"rows":[)";
    for (int i = 0; i < rows; ++i) {
        if (i) text += ',';
        text += R"({"keys":["https://example.test/produkte/)" + std::to_string(i) +
                R"("],"clicks":3,"impressions":120,"ctr":0.025,"position":7.5})";
    }
    return text + R"(],"responseAggregationType":"byPage"})";
}

}  // namespace

int main() {
    SyntheticCrawl::Profile profile;
    profile.recordCount = wantedRows * 2 / 3;  // about 1.5 rows per record
    const URLStore store = SyntheticCrawl::build(profile, SyntheticCrawl::standardSeed);
    const NormalizationPolicy& policy = NormalizationPolicy::diff();
    const auto report = store.memoryReport();
    const double storeBytes = static_cast<double>(report.fixedColumns + report.textBlob + report.internPools);

    std::size_t indexBytes = 0;
    std::size_t fullURLs = 0;
    std::size_t paths = 0;
    const double buildMs = bestMs(
        [&] {
            const StoreURLIndex index(store, policy);
            indexBytes = index.memoryBytes();
            fullURLs = index.fullURLCount();
            paths = index.pathCount();
        },
        3);

    const auto search = searchRows(store);
    const auto analytics = analyticsRows(store);
    std::size_t matchedURLs = 0;
    std::size_t matchedPaths = 0;
    const double attachURLsMs =
        bestMs([&] { matchedURLs = StoreAttachment::attachUrls(search, store, policy).matched.size(); }, 3);
    const double attachPathsMs =
        bestMs([&] { matchedPaths = StoreAttachment::attachPaths(analytics, store, policy).matched.size(); }, 3);

    const StoreURLIndex index(store, policy);
    std::size_t normalised = 0;
    const double normaliseMs = bestMs(
        [&] {
            normalised = 0;
            for (const auto& row : search) normalised += URLNormalizer::tryNormalize(row.key, policy) ? 1 : 0;
        },
        3);
    std::size_t found = 0;
    const double lookupMs = bestMs(
        [&] {
            found = 0;
            for (const auto& row : search) found += index.urlIdFor(row.key) ? 1 : 0;
        },
        3);
    const double pathLookupMs = bestMs(
        [&] {
            for (const auto& row : analytics) (void)index.urlIdForPath(row.key);
        },
        3);

    const std::string answer = searchAnswer(outsideRows);
    const double guardedMs = bestMs([&] { (void)tessel::core::parseUserJSON(answer); }, 3);
    std::size_t parsedRows = 0;
    const double plainMs = bestMs([&] { parsedRows = nlohmann::json::parse(answer).at("rows").size(); }, 3);
    // What the depth guard cost when it always ran through the parser's callback.
    const nlohmann::json::parser_callback_t keepAll = [](int, nlohmann::json::parse_event_t, nlohmann::json&) {
        return true;
    };
    const double callbackMs = bestMs([&] { parsedRows = nlohmann::json::parse(answer, keepAll).at("rows").size(); }, 1);

    const double rows = static_cast<double>(store.count());
    std::printf("Outside rows joined to a synthetic crawl of %lld rows (%lld hosts)\n",
                static_cast<long long>(store.count()), static_cast<long long>(store.hosts().count()));
    std::printf("%-52s %12.1f ms   (%.0f ns per row)\n", "index build", buildMs, buildMs * 1e6 / rows);
    std::printf("%-52s %12.1f MiB  (%.1f bytes per row; %zu URL keys, %zu path keys)\n", "index maps", mib(indexBytes),
                static_cast<double>(indexBytes) / rows, fullURLs, paths);
    std::printf("%-52s %12.1f MiB  (%.1f bytes per row) -> index is %.0f %% of it\n", "store's own reserved size",
                mib(storeBytes), storeBytes / rows, 100.0 * static_cast<double>(indexBytes) / storeBytes);
    std::printf("%-52s %12.1f ms   (%zu of %d matched)\n", "attach 25,000 search rows by URL (index included)",
                attachURLsMs, matchedURLs, outsideRows);
    std::printf("%-52s %12.1f ms   beside index build %.1f ms + lookups %.1f ms\n", "", attachURLsMs, buildMs,
                lookupMs);
    std::printf("%-52s %12.2f ms   (%zu found; normalisation alone %.2f ms)\n",
                "25,000 x (normalisation + probe) alone", lookupMs, found, normaliseMs);
    std::printf("%-52s %12.1f ms   (%zu of %d matched)\n", "attach 25,000 analytics rows by path (index incl.)",
                attachPathsMs, matchedPaths, outsideRows);
    std::printf("%-52s %12.2f ms\n", "25,000 x path probe alone", pathLookupMs);
    std::printf("%-52s %12.1f ms   beside the plain parser %.1f ms (goal: linear, within 2x) %s\n",
                "parseUserJSON of a 25,000-row answer", guardedMs, plainMs,
                tessel::bench::verdict(guardedMs, 2 * plainMs));
    std::printf("%-52s %12.1f ms   (%zu rows; every object's end rescans its parent array)\n",
                "the parser with a callback, for comparison", callbackMs, parsedRows);
    return 0;
}
