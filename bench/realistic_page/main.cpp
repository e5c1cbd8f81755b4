// CPU per page on the generated site's realistic pages (~25 KB, ~58 anchors, images, hreflang,
// JSON-LD), without sockets: the page worker's whole processing of one fetched page (extraction,
// link discovery with the frontier's offer, row building), and its larger parts alone.
// Pages rotate over a few hundred distinct ones; the frontier knows their links after the
// warm-up, as it does for ~98 % of them in a real crawl.
//
//   build/app/bin/bench_realistic_page [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// One iteration is one page, so "CPU" is CPU time per page. Goal: BM_WorkerHandle well under
// 0.4 ms, the whole CPU per page of a plain recursive spider fetching and parsing the same pages.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselParse/HTMLExtractor.h>

#include "../../Sources/CLexbor/textstats.h"
#include "../../Tests/TesselEngineTests/GeneratedSite.h"
#include "../../Tests/TesselEngineTests/WorkerFakes.h"

namespace {

using namespace tessel;

constexpr int sitePages = 100'000;
constexpr int samplePages = 256;
constexpr int port = 8080;

// Answers the pre-generated pages by path; the body is copied per fetch like a transport's.
class SampleTransport final : public net::HTTPTransport {
public:
    net::HTTPResponse fetch(const net::HTTPRequest& request) override {
        const auto found = pages.find(request.url.path);
        if (found == pages.end()) throw net::HTTPTransportError::connectionFailed("not in the sample");
        return found->second;
    }
    std::map<std::string, net::HTTPResponse> pages;
};

engine::test::SiteOptions options() {
    engine::test::SiteOptions options;
    options.pages = sitePages;
    options.profile = engine::test::SiteProfile::realistic;
    options.keepsRequestLog = false;
    return options;
}

struct Sample {
    engine::test::GeneratedSite site{options(), port};
    std::vector<std::string> paths;
    std::vector<std::string> bodies;
    std::vector<core::NormalizedURL> urls;
    std::shared_ptr<SampleTransport> transport = std::make_shared<SampleTransport>();

    Sample() {
        for (int i = 0; i < samplePages; ++i) {
            const std::string path = site.pagePath(1 + i * (sitePages / samplePages));
            engine::test::SiteRequest request;
            request.host = "127.0.0.1";
            request.path = path;
            engine::test::SiteResponse answer = site.respond(request);
            net::HTTPResponse response;
            response.status = answer.status;
            response.headers = answer.headers;
            response.headers.erase("content-encoding");
            response.body.assign(answer.body.begin(), answer.body.end());
            response.timing.ttfbMS = 1;
            response.timing.totalMS = 1;
            response.timing.protocolName = "http/1.1";
            response.timing.responseBytesReceived = static_cast<std::int64_t>(answer.body.size());
            transport->pages.emplace(path, std::move(response));
            paths.push_back(path);
            bodies.push_back(std::move(answer.body));
            urls.push_back(site.url(path));
        }
    }
};

const Sample& sample() {
    static const Sample instance;
    return instance;
}

// One iteration is one page: the CPU column is CPU time per page.
void reportPerPage(benchmark::State& state) { state.SetItemsProcessed(state.iterations()); }

class CountingSink : public engine::WorkerSink {
public:
    void ingest(store::URLStore::Incoming&& row, engine::FetchOutcome&& outcome) override {
        rows += 1;
        links += outcome.outlinks;
        benchmark::DoNotOptimize(row);
        benchmark::DoNotOptimize(outcome);
    }
    void recordBrokenRewrite(const engine::URLRewriteEngine::BrokenRewrite&) override {}
    std::int64_t rows = 0;
    std::int64_t links = 0;
};

// The whole processing of one fetched page by the worker, as in a crawl with the default
// configuration.
void BM_WorkerHandle(benchmark::State& state) {
    const Sample& s = sample();
    auto configuration = engine::CrawlConfiguration::site(s.site.address("/"), false, sitePages * 2, 255,
                                                          engine::CrawlConfiguration::Duration(0), 1);
    configuration.robotsPolicy.enabled = false;
    engine::test::WorkerRig rig(configuration);
    rig.transport = s.transport;
    engine::CrawlWorker worker = rig.worker();
    const auto headers = configuration.requestHeaders();
    std::vector<engine::URLFrontier::Item> items;
    for (const auto& url : s.urls) items.push_back(engine::URLFrontier::Item{url, 3, false});
    CountingSink sink;
    for (const auto& item : items) worker.handle(item, headers, sink);  // the frontier learns the links

    std::size_t next = 0;
    for (auto _ : state) {
        worker.handle(items[next], headers, sink);
        next = next + 1 == items.size() ? 0 : next + 1;
    }
    if (sink.rows == 0 || sink.links / sink.rows < 50) state.SkipWithError("pages lost their links");
    reportPerPage(state);
}
BENCHMARK(BM_WorkerHandle)->Unit(benchmark::kMicrosecond);

// The extractor alone (lexbor tokenizer, extraction layer, text statistics, result copy).
void BM_Extract(benchmark::State& state) {
    const Sample& s = sample();
    parse::HTMLExtractor extractor(parse::ContentAreaConfig::standard());
    std::size_t next = 0;
    double bytes = 0, words = 0, textBytes = 0, links = 0;
    for (auto _ : state) {
        const std::string& body = s.bodies[next];
        auto page = extractor.extract(std::string_view(body));
        bytes += static_cast<double>(body.size());
        words += static_cast<double>(page.wordCount);
        textBytes += static_cast<double>(page.textBytes);
        links += static_cast<double>(page.links.size());
        benchmark::DoNotOptimize(page);
        next = next + 1 == s.bodies.size() ? 0 : next + 1;
    }
    reportPerPage(state);
    const auto perPage = [&state](double total) { return benchmark::Counter(total / static_cast<double>(state.iterations())); };
    state.counters["bytes"] = perPage(bytes);
    state.counters["words"] = perPage(words);
    state.counters["textBytes"] = perPage(textBytes);
    state.counters["links"] = perPage(links);
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMicrosecond);

// The word statistics alone (counts, syllables, sentences, both SimHash fingerprints) over a
// page's text nodes, as the extraction layer feeds them: the text between tags, without
// script contents.
void BM_TextStats(benchmark::State& state) {
    const Sample& s = sample();
    std::vector<std::vector<std::string>> pages;
    for (const std::string& body : s.bodies) {
        auto& tokens = pages.emplace_back();
        std::size_t at = 0;
        while (at < body.size()) {
            const std::size_t open = body.find('<', at);
            const std::size_t end = open == std::string::npos ? body.size() : open;
            if (end > at) tokens.push_back(body.substr(at, end - at));
            if (open == std::string::npos) break;
            const bool script = body.compare(open, 7, "<script") == 0;
            const std::size_t close = script ? body.find("</script>", open) : body.find('>', open);
            at = close == std::string::npos ? body.size() : body.find('>', close) + 1;
        }
    }
    auto stats = std::make_unique<tessel_textstats_t>();
    std::size_t next = 0;
    double words = 0;
    for (auto _ : state) {
        tessel_textstats_reset(stats.get());
        for (const std::string& token : pages[next]) {
            tessel_textstats_count(stats.get(), reinterpret_cast<const std::uint8_t*>(token.data()), token.size(), 0);
        }
        benchmark::DoNotOptimize(tessel_textstats_page_fingerprint(stats.get()));
        words += stats->word_count;
        next = next + 1 == pages.size() ? 0 : next + 1;
    }
    reportPerPage(state);
    state.counters["words"] = benchmark::Counter(words / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TextStats)->Unit(benchmark::kMicrosecond);

// Resolving a page's links against its address: one by one through the normaliser (Arg 0), or
// through one resolver per page as link discovery does (Arg 1).
void BM_ResolveLinks(benchmark::State& state) {
    const Sample& s = sample();
    parse::HTMLExtractor extractor(parse::ContentAreaConfig::standard());
    std::vector<std::vector<std::string>> hrefs;
    for (const std::string& body : s.bodies) {
        auto& list = hrefs.emplace_back();
        for (auto& link : extractor.extract(std::string_view(body)).links) list.push_back(link.url);
    }
    const bool perPage = state.range(0) == 1;
    std::size_t next = 0;
    for (auto _ : state) {
        if (perPage) {
            const core::URLResolver resolver(s.urls[next], core::NormalizationPolicy::crawl());
            for (const std::string& href : hrefs[next]) {
                auto resolved = resolver.tryResolve(href);
                benchmark::DoNotOptimize(resolved);
            }
        } else {
            for (const std::string& href : hrefs[next]) {
                auto resolved = core::URLNormalizer::tryResolve(href, s.urls[next], core::NormalizationPolicy::crawl());
                benchmark::DoNotOptimize(resolved);
            }
        }
        next = next + 1 == s.bodies.size() ? 0 : next + 1;
    }
    reportPerPage(state);
}
BENCHMARK(BM_ResolveLinks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The keys of a page's resolved links, as link discovery and the frontier take them.
void BM_LinkKeys(benchmark::State& state) {
    const Sample& s = sample();
    parse::HTMLExtractor extractor(parse::ContentAreaConfig::standard());
    std::vector<std::vector<core::NormalizedURL>> targets;
    for (std::size_t i = 0; i < s.bodies.size(); ++i) {
        auto& list = targets.emplace_back();
        const core::URLResolver resolver(s.urls[i], core::NormalizationPolicy::crawl());
        for (auto& link : extractor.extract(std::string_view(s.bodies[i])).links) {
            if (auto url = resolver.tryResolve(link.url)) list.push_back(std::move(*url));
        }
    }
    std::size_t next = 0;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const core::NormalizedURL& url : targets[next]) sum += url.key();
        benchmark::DoNotOptimize(sum);
        next = next + 1 == targets.size() ? 0 : next + 1;
    }
    reportPerPage(state);
}
BENCHMARK(BM_LinkKeys)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
