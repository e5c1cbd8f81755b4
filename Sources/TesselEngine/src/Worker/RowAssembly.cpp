// The store row of each road through the worker: failure, base (every response), HTML and PDF.
// Wider source values are narrowed by saturation, never rejected.
#include <limits>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>

#include <TesselParse/ContentQualityAudit.h>
#include <TesselParse/PDFExtractor.h>
#include <TesselParse/SerpPixelWidth.h>

#include "TesselEngine/CrawlWorker.h"
#include "Conversions.h"

namespace tessel::engine {

using namespace narrowing;
using store::URLFlags;

namespace {

std::string headerValue(const net::HTTPResponseHeaders& headers, const char* name) {
    // A missing header and a header with an empty value both come back as an empty string, so a
    // caller that must tell them apart has to search the map itself.
    const auto found = headers.find(name);
    return found == headers.end() ? std::string{} : found->second;
}

// Identity fields shared by every road.
store::URLStore::Incoming identityRow(const URLFrontier::Item& item, const CrawlConfiguration& configuration) {
    store::URLStore::Incoming row;
    // The same key() gives a redirect its target key in CrawlWorker::handle, so a redirect row can
    // be matched to the row of its target.
    row.urlHash = item.url.key();
    row.host = item.url.host;
    row.path = worker::pathWithQuery(item.url);
    row.depth = item.depth;
    row.flags = worker::identityFlags(item, configuration);
    row.port = worker::storedPort(item.url);
    // Both callers build the row after the fetch has ended, so this is the time of the result, not
    // of the request.
    row.crawlTimestamp = worker::now();
    return row;
}

}  // namespace

// Path "/a" with query "x=1" gives "/a?x=1". A query that is present but empty still adds the
// question mark, while an absent one leaves the path bare. The robots check asks about this same
// string, so a change here also changes which rules match.
std::string worker::pathWithQuery(const core::NormalizedURL& url) {
    if (!url.query) return url.path;
    std::string path;
    path.reserve(url.path.size() + 1 + url.query->size());
    path.append(url.path).append("?").append(*url.query);
    return path;
}

// Zero means that the URL carries no port of its own; no default is filled in from the scheme.
std::uint16_t worker::storedPort(const core::NormalizedURL& url) {
    return url.port ? clamp16u(*url.port) : std::uint16_t{0};
}

URLFlags worker::identityFlags(const URLFrontier::Item& item, const CrawlConfiguration& configuration) {
    URLFlags flags;
    // Only spider mode measures a URL against the scope. In any other mode a URL outside it stays
    // unflagged.
    if (configuration.mode == CrawlMode::spider && !configuration.scope.contains(item.url)) {
        flags.insert(URLFlags::external);
    }
    if (item.url.scheme == "http") flags.insert(URLFlags::plainHTTP);
    if (item.fromSitemap) flags.insert(URLFlags::fromSitemap);
    return flags;
}

// With no response to read, status, sizes and headers keep the row's defaults, and failureKind
// carries the reason.
store::URLStore::Incoming worker::failureRow(const URLFrontier::Item& item,
                                                  const CrawlConfiguration& configuration,
                                                  store::FetchFailure failure) {
    store::URLStore::Incoming row = identityRow(item, configuration);
    row.failureKind = failure;
    return row;
}

// Runs for each response before the road is chosen. Redirects and oversize pages are stored with
// just these fields; the page and PDF roads write theirs on top.
store::URLStore::Incoming worker::baseRow(const URLFrontier::Item& item, const net::HTTPResponse& response,
                                               const CrawlConfiguration& configuration) {
    store::URLStore::Incoming row = identityRow(item, configuration);
    row.contentType = contentType(response);
    row.statusCode = clamp16s(response.status);
    // The minimum is taken at full width before the cast, so a body of 3,000,000,000 bytes is
    // stored as 2,147,483,647 instead of turning negative.
    row.contentLength = static_cast<std::int32_t>(
        std::min<std::size_t>(response.body.size(), std::numeric_limits<std::int32_t>::max()));
    row.responseTimeMS = clamp32u(nearest(response.timing.totalMS));
    // Depends on the response alone, so the flag does not prove that the page was analysed: an
    // oversize HTML page has it too.
    if (response.isHTML()) row.flags.insert(URLFlags::isHTML);
    row.xRobotsTag = headerValue(response.headers, "x-robots-tag");
    row.lastModified = headerValue(response.headers, "last-modified");
    // Searched again because headerValue hides absence; directives become flags only when the
    // header was really sent.
    const auto robots = response.headers.find("x-robots-tag");
    if (robots != response.headers.end()) row.flags.insert(robotsFlags(std::string_view(robots->second)));
    row.securityHeaderFlags = securityHeaderFlags(parse::SecurityHeaderReport::evaluate(response.headers));
    row.httpVersion = store::httpVersionFromProtocolName(
        response.timing.protocolName ? std::optional<std::string_view>(*response.timing.protocolName)
                                     : std::nullopt);
    row.transferredBytes = clamp32s(response.timing.responseBytesReceived);
    return row;
}

// Expects a row from baseRow, since the quality audit reads the status code already stored there.
// Absent texts are stored as empty strings.
void worker::applyPage(const parse::ExtractedPage& page, store::URLStore::Incoming& row, FetchOutcome& outcome) {
    const auto text = [](const std::optional<std::string>& value) { return value.value_or(std::string{}); };
    row.title = text(page.title);
    row.h1 = text(page.h1);
    // Must be set, like the title, before the audit below copies it from the row.
    row.wordCount = clamp32u(page.wordCount);
    row.simhash = page.simhash;
    // The audit sees the row as stored: narrowed status and word count, the title text.
    const parse::ContentQualityPage quality{row.statusCode, row.wordCount, row.title, std::string{}};
    outcome.contentQuality = contentQualityFindings(parse::ContentQualityAudit::evaluate(quality, 200));
    row.viewport = text(page.viewport);
    row.charset = text(page.charset);
    row.ampHTMLHref = text(page.ampHTMLHref);
    row.ogTitle = text(page.ogTitle);
    row.ogDescription = text(page.ogDescription);
    row.ogImage = text(page.ogImage);
    row.twitterTitle = text(page.twitterTitle);
    row.twitterDescription = text(page.twitterDescription);
    row.twitterImage = text(page.twitterImage);
    using parse::SerpPixelWidth;
    const std::optional<double> titleWidth = page.titlePixelWidth();
    // An unknown width is stored as 0, and one above 65,535 pixels as 65,535.
    row.titlePixelWidth = titleWidth ? clamp16u(SerpPixelWidth::wholePixels(*titleWidth)) : std::uint16_t{0};
    row.descriptionPixelWidth =
        page.metaDescription
            ? clamp16u(SerpPixelWidth::wholePixels(SerpPixelWidth::descriptionPixelWidth(*page.metaDescription)))
            : std::uint16_t{0};
    row.metaDescription = text(page.metaDescription);
    row.metaKeywords = text(page.metaKeywords);
    outcome.metaKeywordsCount = page.metaKeywordsCount;
    row.h2 = text(page.h2);
    row.metaRobots = text(page.metaRobots);
    row.language = text(page.lang);
    row.sentenceCount = clamp32u(page.sentenceCount);
    row.syllableCount = clamp32u(page.syllableCount);
    row.textBytes = clamp32u(page.textBytes);
}

// Uses the crawl policy that redirect targets are resolved with, so alternates are normalized like
// crawled URLs.
void worker::resolveAlternates(std::vector<store::HreflangInput>& alternates, const core::NormalizedURL& base) {
    resolveAlternates(alternates, core::URLResolver(base, core::NormalizationPolicy::crawl()));
}

void worker::resolveAlternates(std::vector<store::HreflangInput>& alternates, const core::URLResolver& base) {
    for (store::HreflangInput& alternate : alternates) {
        // An alternate that cannot be resolved keeps its text as written; entries are never
        // dropped or reordered.
        if (auto resolved = base.tryResolve(alternate.url)) alternate.url = resolved->absoluteString();
    }
}

// Each list is appended to, so a second call for the same page would store its findings twice.
void worker::applyPageFindings(const parse::ExtractedPage& page, const ImageSamples& samples,
                                    FetchOutcome& outcome) {
    for (const auto& alternate : page.hreflangAlternates()) outcome.hreflang.push_back(hreflang(alternate));
    for (const auto& issue : page.headIssues) outcome.headIssues.push_back(headIssue(issue));
    for (const auto& link : page.uncrawlableLinks) outcome.uncrawlableLinks.push_back(uncrawlableLink(link));
    for (const auto& issue : page.formIssues) outcome.formIssues.push_back(formIssue(issue));
    outcome.images.reserve(outcome.images.size() + page.images.size());
    for (const auto& image : page.images) outcome.images.push_back(imageFinding(image, samples));
    for (const auto& reference : page.insecureResourceReferences()) {
        outcome.insecureResources.push_back(insecureResource(reference));
    }
}

void worker::applyPDF(std::span<const std::uint8_t> body, store::URLStore::Incoming& row,
                           FetchOutcome& outcome) {
    parse::ExtractedPDF pdf;
    // Extraction fills a local object first, so a throw leaves the row exactly as baseRow built
    // it.
    try {
        pdf = parse::PDFExtractor::extract(body);
    } catch (...) {
        // Unreadable bytes count as a failed fetch; the row keeps its response fields.
        outcome.isFailure = true;
        return;
    }
    row.title = pdf.title.value_or(std::string{});
    row.wordCount = clamp32u(pdf.wordCount);
    row.simhash = pdf.simhash;
    row.pdfPageCount = clamp16u(pdf.pageCount);
    // Set for each PDF that could be read, even one without searchable text, which separates a
    // real word count of 0 from a failed extraction.
    row.flags.insert(URLFlags::pdfFingerprint);
    if (pdf.hasSearchableText) row.flags.insert(URLFlags::pdfSearchable);
    // The links can be moved out because nothing reads the local object afterwards.
    outcome.pdfLinks = std::move(pdf.links);
}

}  // namespace tessel::engine
