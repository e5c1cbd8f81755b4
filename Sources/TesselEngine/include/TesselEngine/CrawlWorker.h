// What one crawl worker needs to turn a frontier item into a store row: the worker value, the
// fetch outcome handed to the session beside the row, the session interface the worker talks
// to, and the pure conversions from extraction and audit results into the store's vocabulary.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/AdaptiveHostLimiter.h>
#include <TesselNet/HTTP.h>
#include <TesselNet/RobotsPolicy.h>
#include <TesselParse/AxeAudit.h>
#include <TesselParse/ContentQualityAudit.h>
#include <TesselParse/CustomExtractor.h>
#include <TesselParse/CustomSearch.h>
#include <TesselParse/ExtractedPage.h>
#include <TesselParse/HTMLExtractor.h>
#include <TesselParse/ImageDimensions.h>
#include <TesselParse/SecurityHeaderReport.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindingsModel.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLTypes.h>

#include "TesselEngine/CrawlConfiguration.h"
#include "TesselEngine/CrawlGates.h"
#include "TesselEngine/CrawlProgress.h"
#include "TesselEngine/JavaScriptSnippet.h"
#include "TesselEngine/PageRenderer.h"
#include "TesselEngine/TextChecker.h"
#include "TesselEngine/URLFrontier.h"
#include "TesselEngine/URLRewriteEngine.h"
#include "TesselEngine/WARCWriter.h"

namespace tessel::schema {
class StructuredDataValidator;
struct StructuredDataAnalysis;
}  // namespace tessel::schema

namespace tessel::engine {

// One link-graph edge found while handling a row; the session adds the row as its source.
struct LinkGraphEdgeCandidate {
    std::uint64_t targetKey = 0;
    std::string anchorText;
    store::LinkGraph::Kind kind = store::LinkGraph::Kind::anchor;
    store::LinkGraph::RelFlags rel;

    friend bool operator==(const LinkGraphEdgeCandidate&, const LinkGraphEdgeCandidate&) = default;
};

// Everything a fetch found besides its row.
struct FetchOutcome {
    std::int64_t bytesReceived = 0;
    bool isFailure = false;  // the fetch failed or the HTML did not parse; counted as an error
    std::uint32_t outlinks = 0;
    std::vector<std::uint64_t> inlinkTargets;  // each key at most once per row
    std::optional<std::uint64_t> canonicalTargetKey;
    std::optional<std::uint64_t> redirectTargetKey;
    std::vector<store::HreflangInput> hreflang;
    std::vector<store::HeadIssueInput> headIssues;
    std::vector<store::UncrawlableLinkInput> uncrawlableLinks;
    std::vector<store::FormIssueInput> formIssues;
    std::vector<store::InsecureResourceInput> insecureResources;
    std::vector<store::ImageFindingInput> images;
    std::vector<std::string> pdfLinks;
    std::vector<store::CookieFindingInput> cookies;
    std::vector<store::CustomFindingInput> customFindings;  // search, snippet, extraction
    std::vector<store::StructuredDataInput> structuredData;
    std::vector<std::string> structuredTypes;
    std::vector<store::ContentQualityInput> contentQuality;
    std::vector<store::AxeViolationInput> axeViolations;
    std::vector<store::AccessibilityInput> accessibility;
    std::vector<store::MisspellingInput> misspellings;
    std::int64_t grammarIssues = 0;
    std::int64_t metaKeywordsCount = 0;
    bool rendered = false;
    bool renderFailed = false;  // rendering was asked for and failed; the note says why
    std::uint32_t newLinksFromRendering = 0;
    std::vector<LinkGraphEdgeCandidate> linkGraphEdges;  // in link order
    std::string note;  // the log entry's note (CrawlLogEntry::note)

    // A fresh outcome: only the body length set, nothing else found.
    static FetchOutcome empty(std::int64_t bytesReceived) {
        FetchOutcome outcome;
        outcome.bytesReceived = bytesReceived;
        return outcome;
    }
    // The outcome of a fetch the transport failed: no bytes, counted as an error.
    static FetchOutcome failed() {
        FetchOutcome outcome;
        outcome.isFailure = true;
        return outcome;
    }

    friend bool operator==(const FetchOutcome&, const FetchOutcome&) = default;
};

// The only way a worker reaches its crawl session. Both calls may come from every worker at
// once; the session serialises them.
class WorkerSink {
public:
    virtual ~WorkerSink() = default;
    // One fetched or failed URL: called once per item that passed the robots check. Taken by
    // reference to the caller's row and outcome, which the sink may move from: a row is some
    // 800 bytes in two dozen strings, and a move costs about as much as storing it.
    virtual void ingest(store::URLStore::Incoming&& row, FetchOutcome&& outcome) = 0;
    // A URL the rewrite rules broke: kept in the crawl's list and counted as one
    // `rejectedRewriteBroken` by the frontier.
    virtual void recordBrokenRewrite(const URLRewriteEngine::BrokenRewrite& broken) = 0;
    // A log entry without a row of its own (a robots.txt read in part, a crawl delay capped).
    virtual void recordNote(CrawlLogEntry entry) { (void)entry; }
};

// Image measurements of a rendered page, by image source text.
using ImageSamples = std::map<std::string, parse::ImageDimensions::Sample, std::less<>>;

// Where a row's screenshot lives: its file name follows from the URL key alone.
struct ScreenshotNaming {
    ScreenshotNaming() = delete;
    // Sixteen lower-case hexadecimal digits and ".png".
    static std::string fileName(std::uint64_t urlKey);
};

// Saturating narrowings applied before a wider value enters a row field.
namespace narrowing {
std::int16_t clamp16s(std::int64_t x) noexcept;
std::int32_t clamp32s(std::int64_t x) noexcept;
std::uint32_t clamp32u(std::int64_t x) noexcept;
std::uint16_t clamp16u(std::int64_t x) noexcept;
// Rounded half away from zero (2.5 -> 3, -2.5 -> -3). Not a finite number gives 0; values
// beyond the signed 64-bit range give its nearest end.
std::int64_t nearest(double d) noexcept;
}  // namespace narrowing

// The parts a worker is built from, each under its own name: fill it with designated
// initialisers (`{.frontier = f, .configuration = c, .robots = r}`); what is left out is absent.
struct CrawlWorkerParts {
    std::shared_ptr<URLFrontier> frontier{};
    std::shared_ptr<net::AdaptiveHostLimiter> limiter{};
    std::shared_ptr<CrawlDelayGate> crawlDelayGate{};
    std::shared_ptr<net::HTTPTransport> transport{};
    CrawlConfiguration configuration;  // required
    parse::HTMLExtractor extractor{};
    std::shared_ptr<net::RobotsPolicy> robots{};
    std::shared_ptr<PageRenderer> renderer{};  // null: the crawl renders nothing
    URLRewriteEngine rewriteEngine{};
    std::optional<parse::CustomExtractor> customExtractor{};  // none: the rule list is empty
    std::shared_ptr<TextChecker> textChecker{};                // null: no spell check
    std::shared_ptr<WARCWriter> warc{};                        // null: no archive
    std::optional<std::string> loginCookie{};  // the form login's cookie; sent only where loginCookieApplies
};

// One worker of a crawl: built once per worker loop by the session and used for every item of
// that loop. Shared parts are held by pointer; the extractors belong to this worker alone.
struct CrawlWorker : CrawlWorkerParts {
    using Clock = std::chrono::system_clock;

    // The longest crawl delay a robots.txt gets: one request a minute already makes a crawl of
    // 10,000 pages take a week. A longer one ("Crawl-delay: 1e9" asks for one request in 31
    // years) is capped, with a log entry.
    static constexpr std::chrono::seconds maxCrawlDelay{60};

    explicit CrawlWorker(CrawlWorkerParts parts) : CrawlWorkerParts(std::move(parts)) {}

    // ---- the worker's pipeline (one item; never throws) ----

    void handle(const URLFrontier::Item& item, const net::HTTPRequestHeaders& headers, WorkerSink& sink);

    // The rewrite step for single URLs: the URL to use, or nothing when a rule broke it (the
    // broken rewrite is then recorded with the sink).
    std::optional<core::NormalizedURL> rewritten(const core::NormalizedURL& url, WorkerSink& sink) const;

    // A fetched stylesheet: its references become outlinks, link targets, edges and background
    // image findings of `outcome`, and in spider mode frontier offers one level deeper than
    // `record`. Does nothing unless the crawl fetches assets.
    void handleCSS(std::span<const std::uint8_t> body, const core::NormalizedURL& base,
                   const store::URLStore::Incoming& record, FetchOutcome& outcome, WorkerSink& sink) const;
};

}  // namespace tessel::engine
