// Stand-ins for what a crawl worker talks to: a scripted HTTP transport, a renderer, a text
// checker and a sink that records what the worker hands over, plus a rig that builds a worker
// the way the crawl session does. Every fake is safe to call from several workers at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/NormalizedURL.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/CrawlConfiguration.h>
#include <TesselEngine/CrawlGates.h>
#include <TesselEngine/CrawlSession.h>
#include <TesselEngine/CrawlWorker.h>
#include <TesselEngine/PageRenderer.h>
#include <TesselEngine/TextChecker.h>
#include <TesselEngine/URLFrontier.h>
#include <TesselNet/AdaptiveHostLimiter.h>
#include <TesselNet/HTTP.h>
#include <TesselNet/RobotsPolicy.h>

namespace tessel::engine::test {

inline core::NormalizedURL parseURL(std::string_view text) {
    return core::URLNormalizer::normalize(text, core::NormalizationPolicy::crawl());
}

inline net::Bytes toBytes(std::string_view text) { return net::Bytes(text.begin(), text.end()); }

// A response with a body and a content type (none when empty).
inline net::HTTPResponse response(int status, std::string_view contentType, std::string_view body,
                                  net::HTTPResponseHeaders headers = {}) {
    net::HTTPResponse r;
    r.status = status;
    r.headers = std::move(headers);
    if (!contentType.empty()) r.headers["content-type"] = std::string(contentType);
    r.body = toBytes(body);
    r.timing.ttfbMS = 12;
    r.timing.totalMS = 20;
    r.timing.protocolName = "http/1.1";
    r.timing.responseBytesReceived = static_cast<std::int64_t>(body.size()) + 100;
    return r;
}

inline net::HTTPResponse html(std::string_view body, int status = 200, net::HTTPResponseHeaders headers = {}) {
    return response(status, "text/html; charset=utf-8", body, std::move(headers));
}

// A redirect; without a location when `location` is absent.
inline net::HTTPResponse redirect(int status, std::optional<std::string> location) {
    net::HTTPResponse r = response(status, "text/html", "<html><body><a href=\"/never\">moved</a></body></html>");
    if (location) {
        r.headers["location"] = *location;
        r.location = std::move(location);
    }
    return r;
}

// Answers by the request URL's absolute string; unknown URLs get a 404 page (or the fallback).
// Records every request.
class FakeTransport : public net::HTTPTransport {
public:
    using Handler = std::function<net::HTTPResponse(const net::HTTPRequest&)>;

    void on(const std::string& url, net::HTTPResponse answer) {
        std::lock_guard lock(mutex_);
        routes_[url] = [answer = std::move(answer)](const net::HTTPRequest&) { return answer; };
    }
    void on(const std::string& url, Handler handler) {
        std::lock_guard lock(mutex_);
        routes_[url] = std::move(handler);
    }
    void fail(const std::string& url, net::HTTPTransportError error) {
        std::lock_guard lock(mutex_);
        routes_[url] = [error](const net::HTTPRequest&) -> net::HTTPResponse { throw error; };
    }
    void setFallback(Handler handler) {
        std::lock_guard lock(mutex_);
        fallback_ = std::move(handler);
    }

    net::HTTPResponse fetch(const net::HTTPRequest& request) override {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            const auto it = routes_.find(request.url.absoluteString());
            if (it != routes_.end()) handler = it->second;
            else handler = fallback_;
        }
        if (!handler) return response(404, "text/html", "<html><body>Nicht gefunden</body></html>");
        return handler(request);
    }

    std::vector<net::HTTPRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    std::size_t requestCount(const std::string& url) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& r : requests_) n += r.url.absoluteString() == url ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Handler> routes_;
    Handler fallback_;
    std::vector<net::HTTPRequest> requests_;
};

// Answers every render with `answer` (or throws when it is empty); records every call.
class FakeRenderer : public PageRenderer {
public:
    struct Call {
        std::string html;
        core::NormalizedURL baseURL;
        std::vector<JavaScriptSnippet> snippets;
        std::optional<std::int64_t> screenshotWidth;
        bool runAxe = false;
    };
    using Answer = std::function<RenderedPage(const Call&)>;

    FakeRenderer() = default;
    explicit FakeRenderer(Answer answer) : answer_(std::move(answer)) {}
    // A renderer whose every render fails.
    static std::shared_ptr<FakeRenderer> failing() {
        return std::make_shared<FakeRenderer>(
            [](const Call&) -> RenderedPage { throw std::runtime_error("Renderdienst nicht erreichbar"); });
    }
    // A renderer that returns the page unchanged (no scripts ran).
    static std::shared_ptr<FakeRenderer> identity() {
        return std::make_shared<FakeRenderer>([](const Call& call) { return RenderedPage{call.html, {}, {}, {}}; });
    }

    using PageRenderer::render;
    RenderedPage render(const std::string& htmlText, const core::NormalizedURL& baseURL,
                        const std::vector<JavaScriptSnippet>& snippets, std::optional<std::int64_t> screenshotWidth,
                        bool runAxe) override {
        Call call{htmlText, baseURL, snippets, screenshotWidth, runAxe};
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
            answer = answer_;
        }
        if (!answer) throw std::runtime_error("kein Ergebnis");
        return answer(call);
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<Call> calls_;
};

// Reports the configured words and grammar count for every text; records the texts.
class FakeTextChecker : public TextChecker {
public:
    struct Call {
        std::string text;
        std::string language;
    };

    FakeTextChecker(std::vector<MisspelledWord> words = {}, std::int64_t grammarIssues = 0)
        : words_(std::move(words)), grammarIssues_(grammarIssues) {}

    std::vector<MisspelledWord> misspelledWords(std::string_view text, std::string_view language) override {
        std::lock_guard lock(mutex_);
        wordCalls_.push_back({std::string(text), std::string(language)});
        return words_;
    }
    std::int64_t grammarIssueCount(std::string_view text, std::string_view language) override {
        std::lock_guard lock(mutex_);
        grammarCalls_.push_back({std::string(text), std::string(language)});
        return grammarIssues_;
    }

    std::vector<Call> wordCalls() const {
        std::lock_guard lock(mutex_);
        return wordCalls_;
    }
    std::vector<Call> grammarCalls() const {
        std::lock_guard lock(mutex_);
        return grammarCalls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<MisspelledWord> words_;
    std::int64_t grammarIssues_;
    std::vector<Call> wordCalls_;
    std::vector<Call> grammarCalls_;
};

// Keeps every hand-over; counts broken rewrites with the frontier as the session does.
class RecordingSink : public WorkerSink {
public:
    struct Ingested {
        store::URLStore::Incoming row;
        FetchOutcome outcome;
    };

    explicit RecordingSink(std::shared_ptr<URLFrontier> frontier = nullptr) : frontier_(std::move(frontier)) {}

    void ingest(store::URLStore::Incoming&& row, FetchOutcome&& outcome) override {
        std::lock_guard lock(mutex_);
        ingested_.push_back({std::move(row), std::move(outcome)});
    }
    void recordBrokenRewrite(const URLRewriteEngine::BrokenRewrite& broken) override {
        {
            std::lock_guard lock(mutex_);
            broken_.push_back(broken);
        }
        if (frontier_) frontier_->recordRewriteRejection();
    }

    void recordNote(CrawlLogEntry entry) override {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::move(entry));
    }

    std::vector<Ingested> ingested() const {
        std::lock_guard lock(mutex_);
        return ingested_;
    }
    std::vector<CrawlLogEntry> notes() const {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    std::size_t ingestCount() const {
        std::lock_guard lock(mutex_);
        return ingested_.size();
    }
    // The only hand-over; fails the calling test when there is not exactly one.
    Ingested only() const {
        std::lock_guard lock(mutex_);
        if (ingested_.size() != 1) throw std::logic_error("expected exactly one ingest, got " + std::to_string(ingested_.size()));
        return ingested_.front();
    }
    std::vector<URLRewriteEngine::BrokenRewrite> brokenRewrites() const {
        std::lock_guard lock(mutex_);
        return broken_;
    }

private:
    std::shared_ptr<URLFrontier> frontier_;
    mutable std::mutex mutex_;
    std::vector<Ingested> ingested_;
    std::vector<URLRewriteEngine::BrokenRewrite> broken_;
    std::vector<CrawlLogEntry> notes_;
};

// The parts of one crawl that a worker shares with the others, built from a configuration the
// way the session builds them. Robots rules are off unless the test switches them on (an
// override text then stands for robots.txt, so nothing is fetched for it).
struct WorkerRig {
    CrawlConfiguration configuration;
    std::shared_ptr<FakeTransport> fakeTransport = std::make_shared<FakeTransport>();
    std::shared_ptr<net::HTTPTransport> transport;  // the fake unless replaced before worker()
    std::shared_ptr<URLFrontier> frontier;
    std::shared_ptr<net::AdaptiveHostLimiter> limiter =
        std::make_shared<net::AdaptiveHostLimiter>(net::AdaptiveHostLimiter::Configuration::polite());
    std::shared_ptr<CrawlDelayGate> crawlDelayGate = std::make_shared<CrawlDelayGate>();
    std::shared_ptr<net::RobotsPolicy> robots;
    std::shared_ptr<PageRenderer> renderer;
    std::shared_ptr<TextChecker> textChecker;
    std::shared_ptr<WARCWriter> warc;
    std::optional<std::string> loginCookie;
    RecordingSink sink;

    explicit WorkerRig(CrawlConfiguration config)
        : configuration(std::move(config)),
          transport(fakeTransport),
          frontier(std::make_shared<URLFrontier>(CrawlSession::frontierScope(configuration),
                                                 CrawlSession::frontierMode(configuration.mode),
                                                 URLFrontier::Priority::breadthFirst())),
          sink(frontier) {
        auto robotsConfiguration = configuration.robotsPolicy;
        robotsConfiguration.enabled = false;
        robots = std::make_shared<net::RobotsPolicy>(transport, robotsConfiguration);
    }

    // Switches robots rules on with `robotsText` as the robots.txt of the URL's origin.
    void useRobots(std::string_view robotsText, const core::NormalizedURL& anyURLOfOrigin) {
        robots->setEnabled(true);
        robots->setOverride(robotsText, anyURLOfOrigin);
    }

    // A worker as one worker loop of the session builds it.
    CrawlWorker worker() const {
        std::optional<parse::CustomExtractor> customExtractor;
        auto rules = CrawlSession::customExtractionRules(configuration);
        if (!rules.empty()) {
            customExtractor.emplace();
            customExtractor->setRules(std::move(rules));
        }
        return CrawlWorker({.frontier = frontier,
                            .limiter = limiter,
                            .crawlDelayGate = crawlDelayGate,
                            .transport = transport,
                            .configuration = configuration,
                            .extractor = parse::HTMLExtractor(parse::ContentAreaConfig::standard()),
                            .robots = robots,
                            .renderer = renderer,
                            .rewriteEngine = URLRewriteEngine(configuration.urlRewriteRules),
                            .customExtractor = std::move(customExtractor),
                            .textChecker = textChecker,
                            .warc = warc,
                            .loginCookie = loginCookie});
    }

    // One item through a fresh worker, as the session's loop hands it over.
    void handle(const core::NormalizedURL& url, std::uint8_t depth = 0, bool fromSitemap = false) {
        handle(URLFrontier::Item{url, depth, fromSitemap});
    }
    void handle(const URLFrontier::Item& item) {
        CrawlWorker w = worker();
        w.handle(item, configuration.requestHeaders(), sink);
    }
};

}  // namespace tessel::engine::test
