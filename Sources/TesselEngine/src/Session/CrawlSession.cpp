// Construction, control, queries, the driver and the worker loop of a crawl session. What the
// session does with each ingested row, the checkpoints, the streams and the end sequence are in
// CrawlSessionIngest.cpp.
#include "TesselEngine/CrawlSession.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <latch>
#include <memory>
#include <new>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/ProcessMetrics.h>
#include <TesselParse/HTMLExtractor.h>

#include "Handover.h"
#include "KeyMap.h"
#include "LocalAddressGuard.h"
#include "TesselEngine/FormLogin.h"
#include "TesselEngine/SitemapCrawl.h"

namespace tessel::engine {

using core::NormalizedURL;

namespace {

net::AdaptiveHostLimiter::Configuration limiterConfiguration(const CrawlConfiguration& configuration) {
    net::AdaptiveHostLimiter::Configuration limiter;
    limiter.initialLimit = 5;
    limiter.minLimit = 1;
    limiter.maxLimit = 32;
    limiter.successesPerIncrease = 20;
    limiter.latencyDegradationFactor = 2.0;
    const double seconds = configuration.politenessDelay.count();
    // A delay that is no number or below zero means no delay; one beyond a century is a century.
    const double bounded = seconds > 0 ? std::min(seconds, 3.2e9) : 0.0;
    limiter.politenessDelay = std::chrono::duration_cast<net::Duration>(std::chrono::duration<double>(bounded));
    return limiter;
}

CrawlSession::Timing completed(CrawlSession::Timing timing) {
    if (!timing.clock) timing.clock = net::BootTimeClock::shared();
    if (!timing.sleeper) timing.sleeper = net::SystemSleeper::shared();
    return timing;
}

// The sitemap fetches of a crawl after a form login: the login cookie goes with each request
// whose own address belongs to the crawl's hosts (also for sitemaps that an index names on
// other hosts, which get none).
class LoginCookieTransport final : public net::HTTPTransport {
public:
    LoginCookieTransport(net::HTTPTransport& inner, const CrawlConfiguration& configuration, std::string cookie)
        : inner_(inner), configuration_(configuration), cookie_(std::move(cookie)) {}

    net::HTTPResponse fetch(const net::HTTPRequest& request) override {
        if (!configuration_.loginCookieApplies(request.url)) return inner_.fetch(request);
        net::HTTPRequest withCookie = request;
        withCookie.headers["Cookie"] = cookie_;
        return inner_.fetch(withCookie);
    }

private:
    net::HTTPTransport& inner_;
    const CrawlConfiguration& configuration_;
    std::string cookie_;
};

// Sitemap fetches hold one of the crawl's limiter slots each, as page fetches do, so discovery
// stays within the crawl's concurrency and politeness. The slot is a tracked one: a sitemap
// that never answers holds back no page.
class LimitedTransport final : public net::HTTPTransport {
public:
    LimitedTransport(net::HTTPTransport& inner, net::AdaptiveHostLimiter& limiter, std::stop_token stop)
        : inner_(inner), limiter_(limiter), stop_(std::move(stop)) {}

    net::HTTPResponse fetch(const net::HTTPRequest& request) override {
        const net::AdaptiveHostLimiter::Slot slot = limiter_.acquireSlot(stop_);
        try {
            net::HTTPResponse response = inner_.fetch(request);
            limiter_.release(slot);
            return response;
        } catch (...) {
            limiter_.release(slot);
            throw;
        }
    }

private:
    net::HTTPTransport& inner_;
    net::AdaptiveHostLimiter& limiter_;
    std::stop_token stop_;
};

// Rows fetched between two hand-backs of freed heap pages while a crawl runs, under an allocator
// that does not say how many it keeps.
constexpr std::int64_t rowsPerMemoryRelease = 4'096;

// Freed heap pages one worker takes again soon: its pages' rows, findings and link lists, freed
// on other threads, and its share of the row batches. A crawl of ~25 KB pages with ~58 links that
// handed nothing back kept 6-8 MB of them at 4-16 workers and 15 MB at 32; with a fixed 6 MiB the
// publisher handed back, all crawl long, pages that faulted in again moments later.
constexpr std::uint64_t reusedSoonBytesPerWorker = 768 << 10;

// The end sequence turns each pending link candidate into about 16 bytes of graph columns; from
// this many on that passes the 6 MiB of freed pages the publisher leaves to be reused soon at
// the fewest workers. With more workers it leaves more, and an end sequence in between still has
// them handed back first: a purge more, never a higher peak.
constexpr std::size_t largeEndSequenceCandidates = (std::size_t{6} << 20) / 16;

// Joined one by one: destroying a jthread would first ask it to stop.
void joinAll(std::vector<std::jthread>& threads) {
    for (std::jthread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

}  // namespace

CrawlSession::Timing CrawlSession::Timing::system() {
    return {net::BootTimeClock::shared(), net::SystemSleeper::shared()};
}

// MARK: - Construction

URLFrontier::Scope CrawlSession::frontierScope(const CrawlConfiguration& configuration) {
    URLFrontier::Scope scope;
    scope.maxDepth = configuration.scope.maxDepth;
    scope.maxURLs = configuration.scope.maxURLs;
    const CrawlLimits& limits = configuration.scope.limits;
    scope.limits.maxFolderDepth = limits.maxFolderDepth;
    scope.limits.maxQueryParameters = limits.maxQueryParameters;
    scope.limits.maxURLsPerClickDepth = limits.maxURLsPerClickDepth;
    scope.limits.maxURLsPerSubdomain = limits.maxURLsPerSubdomain;
    for (const CrawlLimits::PathLimit& limit : limits.pathLimits) {
        scope.limits.pathLimits.push_back({limit.pathPrefix, limit.maxURLs});
    }
    scope.contains = [crawlScope = configuration.scope](const NormalizedURL& url) { return crawlScope.contains(url); };
    return scope;
}

URLFrontier::Mode CrawlSession::frontierMode(CrawlMode mode) noexcept {
    return mode == CrawlMode::spider ? URLFrontier::Mode::spider : URLFrontier::Mode::list;
}

URLFrontier::Priority CrawlSession::frontierPriority(const FrontierPriority& priority) {
    if (const auto* weighted = std::get_if<FrontierPriority::Weighted>(&priority.kind)) {
        return URLFrontier::Priority::weightedBy(weighted->sitemapBonus, weighted->inlinkTiers);
    }
    return URLFrontier::Priority::breadthFirst();
}

CrawlSession::CrawlSession(CrawlConfiguration configuration, std::shared_ptr<net::HTTPTransport> transport,
                           std::shared_ptr<PageRenderer> renderer, std::shared_ptr<TextChecker> textChecker,
                           Timing timing)
    : timing_(completed(std::move(timing))),
      configuration_(std::move(configuration)),
      transport_(std::move(transport)),
      linkTransport_(transport_ ? std::make_shared<detail::LocalAddressGuard>(transport_, configuration_.seeds)
                                : nullptr),
      renderer_(std::move(renderer)),
      textChecker_(std::move(textChecker)),
      frontier_(std::make_shared<URLFrontier>(frontierScope(configuration_), frontierMode(configuration_.mode),
                                              frontierPriority(configuration_.priority))),
      limiter_(std::make_shared<net::AdaptiveHostLimiter>(limiterConfiguration(configuration_), timing_.clock,
                                                          timing_.sleeper)),
      gate_(std::make_shared<CrawlGate>()),
      crawlDelayGate_(std::make_shared<CrawlDelayGate>(timing_.clock, timing_.sleeper)),
      robotsActive_(configuration_.robotsRulesActive()),
      linkGraph_(configuration_.linkGraphMode),
      rewriteEngine_(configuration_.urlRewriteRules),
      targetsByKey_(std::make_unique<detail::KeyMap<detail::TargetEntry>>()),
      rowByKey_(std::make_unique<detail::KeyMap<std::uint32_t>>()),
      pendingEdges_(std::make_unique<detail::PendingEdges>()) {
    if (!transport_) throw std::invalid_argument("CrawlSession: no transport");
    if (configuration_.journalDirectory) journal_.emplace(*configuration_.journalDirectory);
    fingerprint_ = CrawlJournal::fingerprint(configuration_.seeds, configuration_.scope.fingerprint(),
                                             configuration_.mode == CrawlMode::spider ? "spider" : "list");
}

CrawlSession::~CrawlSession() {
    cancel();
    waitUntilFinished();
    if (driver_.joinable()) driver_.join();
    discardHandedOver();
}

// MARK: - Control

void CrawlSession::start() {
    std::lock_guard lock(mutex_);
    if (state_ != CrawlState::idle) return;
    state_ = CrawlState::running;
    startedAt_ = timing_.clock->now();
    driverStarted_ = true;
    driver_ = std::jthread([this](std::stop_token stop) { crawl(stop); });
}

void CrawlSession::run() {
    start();
    waitUntilFinished();
}

void CrawlSession::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    if (!driverStarted_) return;
    driverEndedChanged_.wait(lock, [&] { return driverEnded_; });
}

void CrawlSession::pause() {
    std::lock_guard lock(mutex_);
    applyHandedOverLocked();
    if (state_ != CrawlState::running) return;
    state_ = CrawlState::paused;
    gate_->pause();
    emitProgressLocked(true);
}

void CrawlSession::resume() {
    std::lock_guard lock(mutex_);
    applyHandedOverLocked();
    if (state_ != CrawlState::paused) return;
    state_ = CrawlState::running;
    gate_->resume();
    emitProgressLocked(true);
}

void CrawlSession::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != CrawlState::running && state_ != CrawlState::paused) return;
        state_ = CrawlState::cancelled;
        gate_->cancel();
        crawlDelayGate_->cancel();
    }
    // Outside the lock: stop callbacks of sitemap and robots fetches run inside this call.
    cancelSource_.request_stop();
    frontier_->close();
}

// MARK: - Queries

CrawlState CrawlSession::currentState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

CrawlProgress CrawlSession::currentProgress() const {
    std::lock_guard lock(mutex_);
    return progressValueLocked();
}

std::vector<CrawlSession::ListEntry> CrawlSession::listResults() const {
    std::lock_guard lock(mutex_);
    std::vector<ListEntry> entries;
    entries.reserve(configuration_.seeds.size());
    for (std::size_t i = 0; i < configuration_.seeds.size(); ++i) {
        const NormalizedURL& seed = configuration_.seeds[i];
        std::uint64_t key = seed.key();
        if (const auto override = seedKeyOverrides_.find(key); override != seedKeyOverrides_.end()) {
            key = override->second;
        }
        std::optional<store::URLID> id;
        if (const std::uint32_t* row = rowByKey_->find(key)) id = store::URLID{*row};
        entries.push_back({static_cast<std::int64_t>(i), seed, id});
    }
    return entries;
}

CrawlSession::RenderingOutcome CrawlSession::renderingOutcome(store::URLID id) const {
    std::lock_guard lock(mutex_);
    // Rows taken are appended apart from the lock; a session is never const itself.
    const_cast<CrawlSession*>(this)->storeQueuedRowsLocked();
    if (static_cast<std::int64_t>(id.rawValue) >= store_.count()) return {false, 0};
    return {store_.flags()[id.rawValue].contains(store::URLFlags::rendered),
            static_cast<std::int64_t>(store_.newLinksFromRendering()[id.rawValue])};
}

std::vector<URLRewriteEngine::BrokenRewrite> CrawlSession::rewriteFailures() const {
    std::lock_guard lock(mutex_);
    return brokenRewrites_;
}

std::vector<NormalizedURL> CrawlSession::sitemapURLs() const {
    std::lock_guard lock(mutex_);
    return resolvedSitemapURLs_;
}

std::vector<InputSource::InvalidEntry> CrawlSession::sitemapResolutionFailures() const {
    std::lock_guard lock(mutex_);
    return sitemapResolutionIssues_;
}

std::optional<std::string> CrawlSession::loginFailure() const {
    std::lock_guard lock(mutex_);
    return loginFailure_;
}

std::optional<std::string> CrawlSession::writeFinalCheckpoint() {
    std::lock_guard lock(mutex_);
    if (!journal_) return std::nullopt;
    applyHandedOverLocked();
    writeCheckpointLocked();
    return journalFailure_;
}

std::optional<CrawlSession::Result> CrawlSession::takeResult() {
    std::lock_guard lock(mutex_);
    if (!driverStarted_ || !driverEnded_) return std::nullopt;
    applyHandedOverLocked();
    storeQueuedRowsLocked();
    const store::LinkGraph::Mode mode = linkGraph_.mode();
    Result result{std::move(store_), std::move(pageFindings_), std::move(linkGraph_)};
    store_ = store::URLStore();
    rowsTaken_ = 0;
    blobBytesTaken_ = 0;
    pageFindings_ = store::PageFindings();
    linkGraph_ = store::LinkGraph(mode);
    return result;
}

void CrawlSession::removeJournal() {
    std::lock_guard lock(mutex_);
    if (journal_) journal_->remove();
}

std::optional<std::string> CrawlSession::journalFailure() const {
    std::lock_guard lock(mutex_);
    return journalFailure_;
}

std::optional<std::string> CrawlSession::warcFailure() const {
    std::lock_guard lock(mutex_);
    return warcFailure_;
}

std::optional<WARCWriter::Summary> CrawlSession::warcSummary() const {
    std::lock_guard lock(mutex_);
    return warcSummary_;
}

std::int64_t CrawlSession::journalGeneration() const {
    std::lock_guard lock(mutex_);
    return journalGeneration_;
}

bool CrawlSession::hasLoginCookie() const {
    std::lock_guard lock(mutex_);
    return loginCookie_.has_value();
}

// MARK: - Driver

void CrawlSession::crawl(std::stop_token) {
    // Robots rules: off in list mode unless the crawl respects them there.
    net::RobotsPolicy::Configuration robotsConfiguration = configuration_.robotsPolicy;
    if (configuration_.mode == CrawlMode::list && !configuration_.respectsRobotsInListMode) {
        robotsConfiguration.enabled = false;
    }
    auto robots = std::make_shared<net::RobotsPolicy>(linkTransport_, robotsConfiguration, timing_.clock);
    // Two first queries of one origin may overlap and both read the file; say it once.
    auto truncationNoted = std::make_shared<std::pair<std::mutex, std::set<std::string>>>();
    robots->setTruncationHandler([this, truncationNoted](const NormalizedURL& robotsURL, std::int64_t parsedBytes) {
        {
            std::lock_guard lock(truncationNoted->first);
            if (!truncationNoted->second.insert(robotsURL.absoluteString()).second) return;
        }
        CrawlLogEntry entry;
        entry.host = robotsURL.host;
        entry.path = robotsURL.path;
        entry.port = robotsURL.port ? static_cast<std::uint16_t>(*robotsURL.port) : std::uint16_t{0};
        entry.statusCode = 200;
        entry.note = "robots.txt länger als " + std::to_string(configuration_.robotsPolicy.maxBodyBytes) +
                     " Bytes: nur die ersten " + std::to_string(parsedBytes) + " Bytes gelesen";
        recordNote(std::move(entry));
    });

    bool releaseAfterEnd = false;
    // Declared before the workers: each counts down once it has left the crawl, as the last thing
    // it does with the session before its thread ends.
    const std::int64_t count = configuration_.workerCount();
    std::latch workersDone(static_cast<std::ptrdiff_t>(count));
    std::vector<std::jthread> workers;
    if (performLoginIfNeeded()) {
        openWARC();
        seedFrontier();
        {
            std::lock_guard lock(mutex_);
            emitProgressLocked(true);
        }
        // Sitemap seeding runs on this thread beside the workers, so slow or many sitemaps never
        // hold up the pages; while it runs the frontier waits for its URLs instead of ending.
        frontier_->openProducer();
        workers.reserve(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) {
            workers.emplace_back([this, robots, &workersDone](std::stop_token stop) {
                workerLoop(stop, robots);
                workersDone.count_down();
            });
        }
        // Rows and log entries of finished pages go out on this timer too, not only with the
        // next ingest, so a stall on slow pages still shows every page already done.
        std::jthread publisher([this](std::stop_token stop) { publishWhileRunning(stop); });
        try {
            seedSitemaps(*robots);
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex_);
            sitemapResolutionIssues_.push_back({0, std::string(), std::string("Sitemaps nicht gelesen: ") + error.what()});
        }
        frontier_->closeProducer();
        {
            std::lock_guard lock(mutex_);
            emitProgressLocked(true);
        }
        // Every page is handed over once the workers have left; their threads end meanwhile
        // (thread caches, stacks), and are joined after the end sequence unless it needs their
        // memory back first.
        workersDone.wait();
        publisher.request_stop();
        publisher.join();
        // The workers' pages are gone. A large end sequence builds the link graph on a clean
        // heap (the workers' threads ended first), so that the freed pages do not stay resident
        // beside it at its peak. A small one raises no peak by more than it allocates: its pages
        // go back once the crawl has ended, off the path of whoever waits for the end (handing
        // back costs a system call and a TLB flush per freed range, milliseconds on a short crawl).
        if (endSequenceIsLarge()) {
            joinAll(workers);
            core::releaseFreedMemory();
        } else {
            releaseAfterEnd = true;
        }
    }

    finish();
    {
        std::lock_guard lock(mutex_);
        driverEnded_ = true;
    }
    driverEndedChanged_.notify_all();
    joinAll(workers);
    if (releaseAfterEnd) core::releaseFreedMemory();
}

bool CrawlSession::endSequenceIsLarge() {
    std::lock_guard links(linksMutex_);
    countQueuedLinksHeld();
    return pendingEdges_->size() >= largeEndSequenceCandidates;
}

void CrawlSession::publishWhileRunning(std::stop_token stop) {
    std::mutex timerMutex;
    std::condition_variable_any timer;
    std::unique_lock timerLock(timerMutex);
    // Pages, queued URLs and row batches come and go by the million; the allocator would keep
    // their freed pages for seconds, and as a large crawl's queue drains that is tens of
    // megabytes. Only a pile beyond what the workers take again soon goes back: pages given back
    // fault in again at their next use.
    std::int64_t releasedAt = 0;
    const std::uint64_t reusedSoon =
        static_cast<std::uint64_t>(std::max<std::int64_t>(configuration_.workerCount(), 1)) * reusedSoonBytesPerWorker;
    for (;;) {
        // Returns after the interval or at once when stopped; the predicate never ends the wait.
        (void)timer.wait_for(timerLock, stop, progressInterval, [] { return false; });
        if (stop.stop_requested()) return;
        std::int64_t fetched = 0;
        {
            std::lock_guard lock(mutex_);
            applyHandedOverLocked();
            // The throttle still holds: nothing goes out sooner after an ingest's publication.
            if (!pendingRowNodes_.empty() || !pendingLog_.empty()) emitProgressLocked(false);
            fetched = fetched_;
        }
        // The workers' own pages are freed as they leave; what piles up then goes back at once
        // after them (see crawl()), not in a second pass while they leave.
        if (workersLeaving_.load(std::memory_order_relaxed)) continue;
        if (const auto pages = core::heapPages()) {
            if (core::freedPagesWorthReleasing(*pages, reusedSoon)) core::releaseFreedMemory();
        } else if (fetched - releasedAt >= rowsPerMemoryRelease) {
            core::releaseFreedMemory();
            releasedAt = fetched;
        }
    }
}

bool CrawlSession::performLoginIfNeeded() {
    if (!configuration_.formLogin) return true;
    try {
        std::string cookie = FormLoginPerformer::logIn(*configuration_.formLogin, *transport_, configuration_.userAgent);
        std::lock_guard lock(mutex_);
        loginCookie_ = std::move(cookie);
        return true;
    } catch (const FormLoginError& error) {
        std::lock_guard lock(mutex_);
        loginFailure_ = error.description();
    } catch (const std::exception& error) {
        std::lock_guard lock(mutex_);
        loginFailure_ = error.what();
    }
    return false;
}

void CrawlSession::openWARC() {
    if (!configuration_.warcPath) return;
    const std::string source = configuration_.seeds.empty() ? std::string() : configuration_.seeds.front().absoluteString();
    try {
        auto writer = std::make_shared<WARCWriter>(*configuration_.warcPath, configuration_.userAgent, source,
                                                   std::chrono::system_clock::now());
        std::lock_guard lock(mutex_);
        warc_ = std::move(writer);
    } catch (const std::exception& error) {
        std::lock_guard lock(mutex_);
        warcFailure_ = error.what();
    }
}

void CrawlSession::seedFrontier() {
    for (const NormalizedURL& seed : configuration_.seeds) {
        URLRewriteEngine::Outcome outcome = rewriteEngine_.apply(seed);
        if (const auto* rewritten = std::get_if<URLRewriteEngine::Outcome::Rewritten>(&outcome.value)) {
            {
                std::lock_guard lock(mutex_);
                seedKeyOverrides_[rewritten->from.key()] = rewritten->to.key();
            }
            frontier_->add(rewritten->to, 0);
        } else if (const auto* broken = outcome.brokenRewrite()) {
            recordBrokenRewrite(*broken);
        } else {
            frontier_->add(seed, 0);
        }
    }
}

void CrawlSession::seedSitemaps(net::RobotsPolicy& robots) {
    if (configuration_.mode != CrawlMode::spider) return;
    const std::stop_token cancelled = cancelSource_.get_token();
    // A sitemap the user names is fetched as named; one that robots.txt or an index announces
    // only on the crawl's own hosts (and on those of the named sitemaps), so outside input
    // cannot make the crawler fetch from any other address.
    CrawlScope::AuthoritySet ownHosts = configuration_.scope.authorities;
    for (const NormalizedURL& seed : configuration_.seeds) ownHosts.insert(CrawlScope::Authority(seed));
    for (const NormalizedURL& named : configuration_.explicitSitemapURLs) ownHosts.insert(CrawlScope::Authority(named));
    const bool subdomains = configuration_.scope.includeSubdomains;
    auto isOwnHost = [&ownHosts, subdomains](const NormalizedURL& url) {
        return CrawlScope::authorityMatches(ownHosts, subdomains, url);
    };

    std::vector<NormalizedURL> sitemaps = configuration_.explicitSitemapURLs;
    std::vector<InputSource::InvalidEntry> refused;
    if (configuration_.seedsFromSitemaps) {
        for (const NormalizedURL& seed : configuration_.seeds) {
            if (cancelled.stop_requested()) break;
            for (NormalizedURL& announced : robots.sitemaps(seed, cancelled)) {
                if (isOwnHost(announced)) {
                    sitemaps.push_back(std::move(announced));
                } else {
                    refused.push_back({0, announced.absoluteString(), "nicht abgerufen: Sitemap auf einem fremden Host"});
                }
            }
        }
    }
    if (!refused.empty()) {
        std::lock_guard lock(mutex_);
        sitemapResolutionIssues_ = refused;
    }
    if (sitemaps.empty() || cancelled.stop_requested()) return;

    // Bounded by the cancel, by the crawl's URL limit (entries beyond what the frontier could
    // ever admit are not fetched) and by a total of documents per crawl.
    SitemapBudget budget = SitemapBudget::of(SitemapCrawl::crawlDocumentLimit, SitemapCrawl::crawlSkippedListLimit);
    const SitemapBounds bounds{cancelled, configuration_.scope.maxURLs, &budget, isOwnHost};
    const net::HTTPRequestHeaders headers = configuration_.requestHeaders();
    std::optional<std::string> cookie;
    {
        std::lock_guard lock(mutex_);
        cookie = loginCookie_;
    }
    // Fetched a few at a time and within a time limit: sitemaps that never answer cannot hold
    // the end of the crawl for longer than the limit and one request time-out.
    const std::chrono::seconds timeLimit = std::min(configuration_.sitemapTimeLimit, SitemapCrawl::crawlTimeLimit);
    const SitemapCrawl::Pace pace{SitemapCrawl::crawlWidth, std::chrono::steady_clock::now() + timeLimit, timeLimit};
    std::optional<LoginCookieTransport> withCookie;
    if (cookie) withCookie.emplace(*linkTransport_, configuration_, *cookie);
    LimitedTransport limited(withCookie ? static_cast<net::HTTPTransport&>(*withCookie) : *linkTransport_, *limiter_,
                             cancelled);
    SitemapCrawl::Result result = SitemapCrawl::resolve(sitemaps, limited, headers, core::NormalizationPolicy::crawl(),
                                                        SitemapCrawl::crawlIndexDepth, bounds, pace);
    std::move(result.invalid.begin(), result.invalid.end(), std::back_inserter(refused));
    if (budget.skippedUnlisted > 0) {
        refused.push_back({0, std::string(), "weitere " + std::to_string(budget.skippedUnlisted) +
                                                 " Sitemap-Verweise nicht abgerufen und nicht einzeln aufgeführt"});
    }
    result.invalid = std::move(refused);

    std::vector<NormalizedURL> urls;
    urls.reserve(result.entries.size());
    for (InputSource::Entry& entry : result.entries) urls.push_back(std::move(entry.url));
    {
        std::lock_guard lock(mutex_);
        resolvedSitemapURLs_ = urls;
        sitemapResolutionIssues_ = std::move(result.invalid);
    }
    for (const NormalizedURL& url : urls) {
        if (cancelled.stop_requested()) break;
        frontier_->addFromSitemap(url, 0);
    }
}

void CrawlSession::workerLoop(std::stop_token stop, std::shared_ptr<net::RobotsPolicy> robots) {
    std::optional<parse::HTMLExtractor> extractor;
    std::optional<parse::CustomExtractor> customExtractor;
    try {
        extractor.emplace(parse::ContentAreaConfig::standard());
        std::vector<parse::CustomExtractionRule> rules = customExtractionRules(configuration_);
        if (!rules.empty()) {
            customExtractor.emplace();
            customExtractor->setRules(std::move(rules));
        }
    } catch (const std::exception&) {
        return;  // this worker cannot analyse pages; the others go on
    }

    std::shared_ptr<WARCWriter> warc;
    std::optional<std::string> loginCookie;
    {
        std::lock_guard lock(mutex_);
        warc = warc_;
        loginCookie = loginCookie_;
    }
    CrawlWorker worker({.frontier = frontier_,
                        .limiter = limiter_,
                        .crawlDelayGate = crawlDelayGate_,
                        .transport = linkTransport_,
                        .configuration = configuration_,
                        .extractor = std::move(*extractor),
                        .robots = robots,
                        .renderer = renderer_,
                        .rewriteEngine = rewriteEngine_,
                        .customExtractor = std::move(customExtractor),
                        .textChecker = textChecker_,
                        .warc = warc,
                        .loginCookie = std::move(loginCookie)});
    // Built once per loop; the worker adds the login cookie per request, only for the
    // crawl's own hosts.
    const net::HTTPRequestHeaders headers = configuration_.requestHeaders();

    // The item is completed only after what the worker handed over for it has been applied.
    const auto complete = [this](const std::optional<URLFrontier::Item>& item) {
        std::unique_ptr<Handover> completion;
        try {
            completion = std::make_unique<Handover>(Handover{.work = Handover::Completed{item->url.key()}});
        } catch (const std::bad_alloc&) {
            frontier_->complete(item);  // an item left in flight would hold up the end of the crawl
            return;
        }
        handOver(std::move(completion));
    };
    while (std::optional<URLFrontier::Item> item = frontier_->next(stop)) {
        gate_->waitWhilePaused(stop);
        if (gate_->isCancelled() || stop.stop_requested()) {
            complete(item);
            break;
        }
        // Nothing a page does may end the crawl: an unexpected error fails that page alone.
        try {
            worker.handle(*item, headers, *this);
        } catch (const std::exception& error) {
            recordPageFailure(*item, std::string("Unerwarteter Fehler: ") + error.what());
        } catch (...) {
            recordPageFailure(*item, "Unerwarteter Fehler");
        }
        complete(item);
    }
    workersLeaving_.store(true, std::memory_order_relaxed);
}

}  // namespace tessel::engine
