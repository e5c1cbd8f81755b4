// The worker's row assembly and the pure conversions from extraction and audit results into
// the store's vocabulary, with the worker clock's test hook. Internal to the engine: the
// worker, the session and the engine's tests use them; the public CrawlWorker.h keeps the
// worker's interface only.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/URLNormalizer.h>

#include "TesselEngine/CrawlWorker.h"

namespace tessel::engine::worker {

using Clock = CrawlWorker::Clock;

// ---- row assembly ----

// The row of a URL whose fetch threw: identity, depth, port, the flags external, plainHTTP
// and fromSitemap, the failure kind and the time stamp; everything else empty.
store::URLStore::Incoming failureRow(const URLFrontier::Item& item, const CrawlConfiguration& configuration,
                                     store::FetchFailure failure);
// The row every response starts from.
store::URLStore::Incoming baseRow(const URLFrontier::Item& item, const net::HTTPResponse& response,
                                  const CrawlConfiguration& configuration);
// external (spider mode, outside the scope), plainHTTP, fromSitemap.
store::URLFlags identityFlags(const URLFrontier::Item& item, const CrawlConfiguration& configuration);
// The row's path: path, and "?" + query when there is one.
std::string pathWithQuery(const core::NormalizedURL& url);
// The URL's port as the row stores it: absent or negative 0, above 65,535 65,535.
std::uint16_t storedPort(const core::NormalizedURL& url);
// The HTML road's row fields from the page, in the stored order: title, h1, word count,
// fingerprint, then `outcome.contentQuality` (from the row's status, word count and title),
// then the remaining texts, pixel widths, meta keywords (with `outcome.metaKeywordsCount`),
// h2, meta robots, language and the text counts. Flags, next, prev and canonical are not
// touched.
void applyPage(const parse::ExtractedPage& page, store::URLStore::Incoming& row, FetchOutcome& outcome);
// The HTML road's finding lists, each in page order: hreflang, head issues, uncrawlable
// links, form issues, images (sizes from `samples`) and insecure resources.
void applyPageFindings(const parse::ExtractedPage& page, const ImageSamples& samples,
                       FetchOutcome& outcome);
// Alternates are kept as absolute addresses in the crawl's normal form, the form of the rows
// they name: a relative href ("/de/") would otherwise never match its own page or any row.
// One that does not resolve against `base` stays as written, so the report can show it.
void resolveAlternates(std::vector<store::HreflangInput>& alternates, const core::NormalizedURL& base);
void resolveAlternates(std::vector<store::HreflangInput>& alternates, const core::URLResolver& base);
// A PDF body: title, word count, fingerprint, page count and the PDF flags of the row and
// the outcome's PDF links; bytes that do not open set only `outcome.isFailure`.
void applyPDF(std::span<const std::uint8_t> body, store::URLStore::Incoming& row, FetchOutcome& outcome);

// ---- conversions (pure, safe on every worker at once) ----

store::URLFlags robotsFlags(const std::optional<std::string>& directives);
store::URLFlags robotsFlags(std::string_view directives);
store::SecurityHeaderFlags securityHeaderFlags(const std::vector<parse::SecurityFinding>& findings);
// The media type, lower-cased and without parameters; "" without one.
std::string contentType(const net::HTTPResponse& response);
std::string mediaType(std::string_view contentTypeValue);
// Whole seconds since 1970 from the worker clock, clamped into 0 ... 4,294,967,295.
std::uint32_t now();
std::uint32_t timestamp(Clock::time_point time) noexcept;
// Replaces the worker clock (tests); null restores the system clock.
void setClockForTesting(Clock::time_point (*clock)());
store::FetchFailure failureKind(const std::exception& error) noexcept;
store::FetchFailure failureKind(const std::exception_ptr& error) noexcept;
store::LinkGraph::RelFlags relFlags(parse::LinkFlags flags) noexcept;
std::vector<store::CustomFindingInput> searchFindings(const std::vector<parse::CustomSearchResult>& results);
std::vector<store::CustomFindingInput> extractionFindings(
    std::span<const parse::CustomExtractionResult> results);
std::vector<store::CustomFindingInput> snippetFindings(const std::vector<JavaScriptSnippetResult>& results);
std::vector<store::AxeViolationInput> axeFindings(const std::vector<parse::AxeViolation>& violations);
// Exactly as many results as the built-in accessibility rules, in their order; else none.
std::vector<store::AccessibilityInput> accessibilityFindings(
    std::span<const parse::CustomExtractionResult> results);
struct StructuredDataFindings {
    std::vector<store::StructuredDataInput> issues;
    std::vector<std::string> types;  // each name once, at its first occurrence
};
StructuredDataFindings structuredDataFindings(const std::vector<schema::StructuredDataAnalysis>& analyses);
std::vector<store::ContentQualityInput> contentQualityFindings(
    const std::vector<parse::ContentQualityIssue>& issues);
store::ImageSize imageSize(const parse::ImageDimensions::Sample* sample) noexcept;
store::ImageSize imageSize(const std::optional<parse::ImageDimensions::Sample>& sample) noexcept;
// Creates the folder and writes `<key>.png` into it; every error is ignored.
void writeScreenshot(std::span<const std::uint8_t> png, const core::NormalizedURL& url,
                     const std::string& directory);
// The validator every worker of every crawl shares, built on first use.
const schema::StructuredDataValidator& structuredDataValidator();

// ---- element-wise conversions ----

store::LinkGraph::Kind graphKind(parse::LinkKind kind) noexcept;
std::vector<std::string> matchValues(const parse::CustomExtractionResult& result);
std::vector<std::string> linkURLs(const std::vector<parse::ExtractedLink>& links);
store::MisspellingInput misspelling(const MisspelledWord& word);
store::HreflangInput hreflang(const parse::HreflangAlternate& alternate);
store::HeadIssueInput headIssue(const parse::HeadIssue& issue);
store::UncrawlableLinkInput uncrawlableLink(const parse::UncrawlableLink& link);
store::FormIssueInput formIssue(const parse::FormIssue& issue);
store::ImageFindingInput imageFinding(const parse::ImageAudit& image, const ImageSamples& samples);
store::InsecureResourceInput insecureResource(const parse::MixedContentReference& reference);

}  // namespace tessel::engine::worker
