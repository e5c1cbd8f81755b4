#include <CrawlSources/LiveCrawlSource.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/UserPattern.h>
#include <TesselRender/RenderBudget.h>
#include <TesselSpell/SpellChecker.h>

#include <Common/DisplayFormat.h>
#include <Common/NumberFormat.h>
#include <CrawlSources/CrawlHandOver.h>
#include <CrawlSettings/FormLoginSecretStore.h>
#include <CrawlSources/JournalFolderLock.h>
#include <CrawlSources/JournalStore.h>
#include <RenderService/RemoteRenderPool.h>

namespace pelmora {

using tessel::core::NormalizedURL;
using tessel::engine::CrawlConfiguration;
using tessel::engine::CrawlScope;
using tessel::engine::CrawlSession;
using tessel::engine::CrawlState;
using tessel::store::LinkGraph;
using tessel::store::PageFindings;
using tessel::store::URLStore;

namespace {

std::string describe(LiveCrawlSource::Failure::Kind kind, const std::string& payload) {
    switch (kind) {
    case LiveCrawlSource::Failure::Kind::badURL: return "Keine gültige http(s)-Adresse: " + payload;
    case LiveCrawlSource::Failure::Kind::badPattern:
        return "Kein gültiger regulärer Ausdruck in den Crawl-Einstellungen: " + payload;
    }
    return payload;
}

// Include patterns first, then exclude patterns: the first that does not compile (ICU, no
// flags: the dialect and compile helper of the engine's scope).
std::optional<std::string> firstBadPattern(const CrawlSettings& settings) {
    for (const auto* patterns : {&settings.includePatterns, &settings.excludePatterns}) {
        for (const std::string& pattern : *patterns) {
            if (!tessel::engine::UserPattern::tryCompile(pattern)) {
                return pattern;
            }
        }
    }
    return std::nullopt;
}

// Absent only for a text without any characters; a text of spaces counts as set.
std::optional<std::string> unlessEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

tessel::engine::RenderingMode engineRenderingMode(CrawlSettings::RenderingModeSetting mode) {
    switch (mode) {
    case CrawlSettings::RenderingModeSetting::off: return tessel::engine::RenderingMode::off;
    case CrawlSettings::RenderingModeSetting::always: return tessel::engine::RenderingMode::always;
    case CrawlSettings::RenderingModeSetting::whenSparse: return tessel::engine::RenderingMode::whenSparse;
    }
    return tessel::engine::RenderingMode::off;
}


}  // namespace

LiveCrawlSource::Failure::Failure(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), description_(describe(kind_, payload_)) {}

// What the configuration half hands to the run. The render pool's shutdown starts when this
// goes, on every way out of `run` once the pool exists.
struct LiveCrawlSource::Prepared {
    std::optional<CrawlConfiguration> configuration;
    CrawlRenderer renderer;
    std::shared_ptr<tessel::engine::TextChecker> textChecker;
    std::shared_ptr<tessel::net::URLSessionTransport> transport;

    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() {
        if (renderer.shutdown) {
            try {
                renderer.shutdown();
            } catch (...) {
                // The pool ends its connection itself when it cannot be asked to.
            }
        }
    }
};

LiveCrawlSource::RendererFactory LiveCrawlSource::defaultRendererFactory() {
    return [](const tessel::render::RenderPoolConfiguration& configuration, std::chrono::seconds gracePeriod) {
        auto pool = std::make_shared<renderservice::RemoteRenderPool>(configuration, gracePeriod);
        // shutdown() waits up to 2 s for the service; the crawl does not wait for it. The thread
        // holds the pool until then, so the pool ends after its last call.
        return CrawlRenderer{pool, [pool] { std::thread([pool] { pool->shutdown(); }).detach(); }};
    };
}

LiveCrawlSource::LiveCrawlSource(std::int64_t maxURLs, CrawlSettings settings)
    : LiveCrawlSource(maxURLs, std::move(settings), Environment{}) {}

LiveCrawlSource::LiveCrawlSource(std::int64_t maxURLs, CrawlSettings settings, Environment environment)
    : maxURLs_(maxURLs), settings_(std::move(settings)), environment_(std::move(environment)) {
    if (!environment_.makeSession) {
        environment_.makeSession = [](SessionParts parts) {
            return std::make_shared<CrawlSession>(std::move(parts.configuration), std::move(parts.transport),
                                                  std::move(parts.renderer), std::move(parts.textChecker));
        };
    }
    if (!environment_.makeRenderer) {
        environment_.makeRenderer = defaultRendererFactory();
    }
    if (!environment_.now) {
        environment_.now = [] { return std::chrono::system_clock::now(); };
    }
}

LiveCrawlSource::~LiveCrawlSource() = default;

std::shared_ptr<CrawlSession> LiveCrawlSource::activeSession() const {
    std::lock_guard lock(mutex_);
    return activeSession_;
}

std::optional<std::string> LiveCrawlSource::journalDirectory() const {
    std::lock_guard lock(mutex_);
    return journalDirectory_;
}

void LiveCrawlSource::setActiveSession(std::shared_ptr<CrawlSession> session) {
    std::lock_guard lock(mutex_);
    activeSession_ = std::move(session);
}

// ---- the configuration half -------------------------------------------------------------------

CrawlScope LiveCrawlSource::scope(const NormalizedURL& start) const {
    const auto depth = static_cast<std::uint8_t>(std::clamp<std::int64_t>(settings_.maxDepth, 0, 255));
    try {
        return CrawlScope::seeds({start}, settings_.includeSubdomains, settings_.pathPrefixes,
                                 settings_.includePatterns, settings_.excludePatterns, depth, maxURLs_,
                                 settings_.crawlLimits());
    } catch (const std::exception&) {
        throw Failure::badPattern(firstBadPattern(settings_).value_or(std::string()));
    }
}

CrawlConfiguration LiveCrawlSource::configuration(const NormalizedURL& start, CrawlScope scope,
                                                  const std::string& journalFolder,
                                                  const std::optional<std::string>& formLoginPassword) const {
    const CrawlSettings& s = settings_;
    tessel::net::RobotsPolicy::Configuration robots;
    robots.enabled = s.robotsEnabled;
    robots.productToken = s.robotsProductToken;
    robots.fetchUserAgent = tessel::net::URLSessionTransport::defaultUserAgent;
    robots.cacheTTL = robotsCacheTTL;
    robots.maxRedirects = robotsMaxRedirects;
    robots.maxBodyBytes = robotsMaxBodyBytes;

    const auto delay = std::chrono::duration_cast<CrawlConfiguration::Duration>(
        std::chrono::duration<double, std::milli>(static_cast<double>(s.politenessDelayMS)));

    CrawlConfiguration configuration(
        {start}, std::move(scope), tessel::engine::CrawlMode::spider, std::nullopt, delay,
        CrawlConfiguration::defaultUserAgent, {}, maxBodyBytes, s.fetchesAssets,
        tessel::engine::FrontierPriority::breadthFirst(), s.seedsFromSitemaps, s.normalizedExplicitSitemapURLs(),
        std::move(robots), false, engineRenderingMode(s.renderingMode),
        tessel::engine::RenderingSparseThreshold{s.renderingSparseMaxLinks, s.renderingSparseMaxWords},
        s.linkGraphEnabled ? LinkGraph::Mode::full : LinkGraph::Mode::counted, s.urlRewriteRules(),
        s.customSearchQueries(), s.customExtractionRules(), s.customJavaScriptSnippets(),
        s.engineFormLogin(formLoginPassword), s.validatesStructuredData, s.checksAccessibility,
        s.checksAccessibilityAxe, s.checksImageSizes, unlessEmpty(s.spellCheckLanguage), spellCheckMaxCharacters,
        unlessEmpty(s.screenshotDirectory), screenshotWidth, unlessEmpty(s.warcPath), journalFolder, journalInterval);
    // Links to other sites are checked once: their status (or a closed port's failure) is what
    // the user needs to see of them, and the grid's external-link counts count their rows.
    configuration.checksExternalLinks = true;
    return configuration;
}

std::vector<tessel::net::HTTPOrigin> LiveCrawlSource::passwordOrigins(const NormalizedURL& start) {
    std::vector<tessel::net::HTTPOrigin> origins{tessel::net::HTTPOrigin::of(start)};
    NormalizedURL twin = start;
    twin.host = start.host.starts_with("www.") ? start.host.substr(4) : "www." + start.host;
    if (!twin.host.empty()) {
        origins.push_back(tessel::net::HTTPOrigin::of(twin));
    }
    return origins;
}

void LiveCrawlSource::prepare(const std::string& startURL, Prepared& prepared) {
    // 1-2: nothing but the result is touched before these pass.
    const auto start =
        tessel::core::URLNormalizer::tryNormalize(startURL, tessel::core::NormalizationPolicy::crawl());
    if (!start) {
        throw Failure::badURL(startURL);
    }
    if (auto bad = firstBadPattern(settings_)) {
        throw Failure::badPattern(std::move(*bad));
    }
    // 3-5
    const std::string folder = JournalStore::directory(startURL, environment_.now());
    {
        std::lock_guard lock(mutex_);
        journalDirectory_ = folder;
    }
    CrawlScope crawlScope = scope(*start);
    const auto formLoginPassword = FormLoginSecretStore::load(settings_.formLogin.actionURL);
    prepared.configuration.emplace(configuration(*start, std::move(crawlScope), folder, formLoginPassword));
    const CrawlConfiguration& config = *prepared.configuration;

    // 6-7: the pool connects on its first render, not here.
    if (config.renderingMode != tessel::engine::RenderingMode::off) {
        const tessel::render::RenderPoolConfiguration pool(renderPoolSize,
                                                           tessel::render::RenderBudget::defaultBudget(),
                                                           std::string(tessel::render::RenderPoolConfiguration::defaultUserAgent));
        prepared.renderer = environment_.makeRenderer(pool, renderGracePeriod);
    }
    if (config.spellCheckLanguage) {
        prepared.textChecker = std::make_shared<tessel::spell::SpellChecker>();
    }

    // 8: both passwords on every run, whether authentication is on or not; the server password
    // is offered to the start address's own origins only.
    const std::string& host = start->host;
    const auto password =
        FormLoginSecretStore::load(FormLoginSecretStore::httpAuthAccount(host, settings_.httpAuth.username));
    const auto certificatePassword = FormLoginSecretStore::load(
        FormLoginSecretStore::clientCertificateAccount(host, settings_.httpAuth.clientCertificatePath));
    tessel::net::HTTPAuthentication authentication =
        settings_.engineHTTPAuthentication(password, certificatePassword);
    authentication.passwordOrigins = passwordOrigins(*start);

    // 9
    prepared.transport = std::make_shared<tessel::net::URLSessionTransport>(
        config.userAgent, maxConnectionsPerHost, requestTimeoutSeconds, true, std::move(authentication));
    if (const auto& failure = prepared.transport->clientCertificateFailure()) {
        clientCertificateFailure_ = *failure;
    }
}

// ---- running the session ----------------------------------------------------------------------

std::string LiveCrawlSource::phase(const tessel::engine::CrawlProgress& progress) {
    switch (progress.state) {
    case CrawlState::idle: return "Bereit";
    case CrawlState::running: {
        // German figures whatever the process locale, like the counts beside the phase.
        return "Crawlt — " + displayDecimal(progress.urlsPerSecond(), 0).toStdString() + " URLs/s, " +
               displayCount(progress.frontier.pending).toStdString() + " offen";
    }
    case CrawlState::paused: return "Angehalten";
    case CrawlState::finished: return "Fertig";
    case CrawlState::cancelled: return "Abgebrochen";
    }
    return "Bereit";
}

// Everything a run holds from the session's creation on, given up in one order on every way
// out: forwarding stopped and joined, the session ended (cancelled first if it still runs, as
// when a callback threw), the session released to the window, the journal claim dropped.
struct LiveCrawlSource::RunGuard {
    LiveCrawlSource& source;
    std::shared_ptr<CrawlSession> session;
    std::stop_source forwarding;
    std::thread logForwarder;
    std::thread rowForwarder;
    JournalFolderLock journalLock;

    void stopForwarding() {
        forwarding.request_stop();
        joinForwarders();
    }
    void joinForwarders() {
        if (logForwarder.joinable()) {
            logForwarder.join();
        }
        if (rowForwarder.joinable()) {
            rowForwarder.join();
        }
    }
    ~RunGuard() {
        stopForwarding();
        const CrawlState state = session->currentState();
        if (state == CrawlState::running || state == CrawlState::paused) {
            session->cancel();
        }
        session->waitUntilFinished();
        source.setActiveSession(nullptr);
        journalLock.release();
    }
};

void LiveCrawlSource::run(const std::string& startURL, CrawlInto& /*into*/, const CrawlCallbacks& callbacks,
                          std::stop_token stop) {
    Prepared prepared;
    prepare(startURL, prepared);
    crawl(prepared, callbacks, stop);
}

void LiveCrawlSource::crawl(Prepared& prepared, const CrawlCallbacks& callbacks, std::stop_token stop) {
    const LinkGraph::Mode linkGraphMode = prepared.configuration->linkGraphMode;
    const std::string journalFolder = prepared.configuration->journalDirectory.value_or(std::string());

    // The journal goes only once the window holds the rows (below).
    prepared.configuration->ownerRemovesJournal = true;
    // 10-11
    std::shared_ptr<CrawlSession> session = environment_.makeSession(
        SessionParts{std::move(*prepared.configuration), prepared.transport, prepared.renderer.renderer,
                     prepared.textChecker});
    setActiveSession(session);
    RunGuard guard{*this, session, {}, {}, {}, {}};
    callbacks.progress({"Verbinde", 0, maxURLs_});

    // 12-13: the journal folder is claimed before the session can write to it.
    guard.journalLock = JournalFolderLock::acquire(journalFolder);
    session->start();
    const std::stop_token forwarding = guard.forwarding.get_token();
    guard.logForwarder = std::thread([&session = *session, &callbacks, forwarding] {
        while (!forwarding.stop_requested()) {
            auto entry = session.log().next(forwarding);
            if (!entry || forwarding.stop_requested()) {
                break;
            }
            callbacks.log(std::move(*entry));
        }
    });
    guard.rowForwarder = std::thread([&session = *session, &callbacks, forwarding] {
        while (!forwarding.stop_requested()) {
            auto batch = session.rows().next(forwarding);
            if (!batch || forwarding.stop_requested()) {
                break;
            }
            callbacks.rows(std::move(*batch));
        }
    });
    // Registered after start(): a cancel before it would find an idle session and do nothing.
    // It runs on the thread that asks to stop (the GUI thread); it is dropped once the session
    // has ended, so a late stop never waits for the session's lock held by the hand-over.
    const auto cancelSession = [&guard, &session = *session] {
        session.cancel();
        guard.forwarding.request_stop();
    };
    std::optional<std::stop_callback<decltype(cancelSession)>> onStop;
    onStop.emplace(stop, cancelSession);

    // 14
    const auto endCancelled = [&] {
        guard.stopForwarding();
        session->waitUntilFinished();  // items being fetched finish; the journal stays
        throw CrawlCancelled();
    };
    while (auto value = session->progress().next(stop)) {
        if (stop.stop_requested()) {
            endCancelled();
        }
        callbacks.progress({phase(*value), value->fetched, maxURLs_});
    }
    if (stop.stop_requested()) {
        endCancelled();
    }

    // 15-16
    guard.joinForwarders();
    session->waitUntilFinished();
    onStop.reset();
    lastSitemapURLs_ = session->sitemapURLs();
    lastSitemapFailures_ = session->sitemapResolutionFailures();
    if (stop.stop_requested()) {
        endCancelled();
    }

    // 17-23; a failing hand-over keeps the crawl in its journal for recovery.
    callbacks.progress({"Übernehme Ergebnis", maxURLs_, maxURLs_});
    try {
        handOver(*session, linkGraphMode);
    } catch (const std::exception& error) {
        throw CrawlKeptInJournal(keptInJournalText(error.what(), session->writeFinalCheckpoint(), journalFolder));
    }
    session->removeJournal();
}

std::string LiveCrawlSource::keptInJournalText(const std::string& failure,
                                               const std::optional<std::string>& checkpointFailure,
                                               const std::string& journalFolder) {
    std::string text = "Das Ergebnis ließ sich nicht übernehmen (" + failure + "). ";
    if (checkpointFailure) {
        text += "Der Crawl bleibt bis zum letzten Prüfpunkt im Journal " + journalFolder +
                " erhalten (der letzte Prüfpunkt scheiterte: " + *checkpointFailure + ").";
    } else {
        text += "Der Crawl bleibt vollständig im Journal " + journalFolder +
                " erhalten und lässt sich wiederherstellen.";
    }
    return text;
}

void LiveCrawlSource::handOver(CrawlSession& session, LinkGraph::Mode linkGraphMode) {
    // Findings whose row count differs from the store's are copied while the session still holds
    // everything: should the copy fail, the final checkpoint still has every row.
    std::optional<PageFindings> reconciled =
        session.withStoreAndFindings([](const URLStore& store, const PageFindings& findings) -> std::optional<PageFindings> {
            if (findings.rowCount() == store.count()) return std::nullopt;
            return CrawlHandOver::copyFindings(findings, store.count());
        });
    // The session has ended and is released after this run: its stores move to the window as
    // they are, without a second copy of the rows.
    std::optional<CrawlSession::Result> result = session.takeResult();
    if (!result) throw std::logic_error("the crawl session has not ended");
    lastStore_.emplace(std::move(result->store));
    lastFindings_ = reconciled ? std::move(*reconciled) : std::move(result->pageFindings);
    // In counted mode, and with no edge, the source keeps the empty full-mode graph it began with.
    if (linkGraphMode == LinkGraph::Mode::full && result->linkGraph.edgeCount() >= 1) {
        lastLinkGraph_ = std::move(result->linkGraph);
    }
}

}  // namespace pelmora
