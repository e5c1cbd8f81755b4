// The rendering step of the HTML road: when the rendering mode selects the page, the renderer
// runs its scripts and the crawl's snippets, and when the rendered HTML can be extracted the
// rest of the analysis works on the rendered page.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <TesselParse/AxeAudit.h>
#include <TesselParse/ImageDimensions.h>

#include "HTMLRoad.h"
#include "Conversions.h"

namespace tessel::engine::worker {

bool shouldRender(const CrawlWorker& worker, const parse::ExtractedPage& fetched) {
    if (!worker.renderer) return false;
    const CrawlConfiguration& configuration = worker.configuration;
    switch (configuration.renderingMode) {
    case RenderingMode::off:
        return false;
    case RenderingMode::always:
        return true;
    case RenderingMode::whenSparse:
        return configuration.renderingSparseThreshold.isSparse(static_cast<std::int64_t>(fetched.links.size()),
                                                               fetched.wordCount);
    }
    return false;
}

std::vector<JavaScriptSnippet> renderSnippets(const CrawlConfiguration& configuration) {
    std::vector<JavaScriptSnippet> snippets = configuration.customJavaScriptSnippets;
    if (configuration.checksImageSizes) {
        snippets.push_back({std::string(parse::ImageDimensions::snippetName),
                            std::string(parse::ImageDimensions::snippetSource)});
    }
    return snippets;
}

std::uint32_t newLinkCount(const parse::ExtractedPage& fetched, const parse::ExtractedPage& rendered) {
    std::unordered_set<std::string_view> known;
    known.reserve(fetched.links.size() + rendered.links.size());
    for (const parse::ExtractedLink& link : fetched.links) known.insert(link.url);
    std::uint64_t fresh = 0;
    // A new text counts once: after counting it joins the known texts.
    for (const parse::ExtractedLink& link : rendered.links) {
        if (known.insert(link.url).second) fresh += 1;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(fresh, std::numeric_limits<std::uint32_t>::max()));
}

namespace {

void noteRenderFailure(FetchOutcome& outcome, std::string_view reason) {
    outcome.renderFailed = true;
    if (!outcome.note.empty()) outcome.note += "; ";
    outcome.note += "Rendern fehlgeschlagen";
    if (!reason.empty()) {
        outcome.note += ": ";
        outcome.note += reason;
    }
}

}  // namespace

void renderStep(CrawlWorker& worker, const core::NormalizedURL& url, AnalysedPage& page, FetchOutcome& outcome) {
    if (!shouldRender(worker, page.page)) return;
    const CrawlConfiguration& configuration = worker.configuration;

    std::optional<std::int64_t> screenshotWidth;
    if (configuration.screenshotDirectory) screenshotWidth = configuration.screenshotWidth;

    RenderedPage rendered;
    try {
        rendered = worker.renderer->render(page.text(), url, renderSnippets(configuration), screenshotWidth,
                                           configuration.checksAccessibilityAxe);
    } catch (const std::exception& error) {
        // Not rendered: the fetched page stands, nothing of the render is kept, and the log
        // says why (a page that should have been rendered and was not is no ordinary fetch).
        noteRenderFailure(outcome, error.what());
        return;
    } catch (...) {
        noteRenderFailure(outcome, "");
        return;
    }

    std::vector<std::uint8_t> renderedBytes(rendered.html.begin(), rendered.html.end());
    parse::ExtractedPage renderedPage;
    try {
        renderedPage = worker.extractor.extract(renderedBytes);
    } catch (...) {
        // Rendered HTML that cannot be extracted counts as no rendering at all.
        noteRenderFailure(outcome, "gerendertes HTML nicht lesbar");
        return;
    }

    outcome.newLinksFromRendering = newLinkCount(page.page, renderedPage);
    outcome.rendered = true;

    std::vector<store::CustomFindingInput> snippets = worker::snippetFindings(rendered.snippetResults);
    outcome.customFindings.insert(outcome.customFindings.end(), std::make_move_iterator(snippets.begin()),
                                  std::make_move_iterator(snippets.end()));

    if (configuration.checksImageSizes) {
        for (const JavaScriptSnippetResult& result : rendered.snippetResults) {
            if (result.name != parse::ImageDimensions::snippetName) continue;
            if (result.value) {
                for (parse::ImageDimensions::Sample& sample : parse::ImageDimensions::parse(*result.value)) {
                    std::string src = sample.src;
                    page.samples.insert_or_assign(std::move(src), std::move(sample));
                }
            }
            break;  // only the first result of that name counts
        }
    }

    if (rendered.axeViolationsJSON) {
        outcome.axeViolations = worker::axeFindings(parse::AxeAudit::parse(*rendered.axeViolationsJSON));
    }

    if (configuration.screenshotDirectory && rendered.screenshotPNG) {
        worker::writeScreenshot(*rendered.screenshotPNG, url, *configuration.screenshotDirectory);
    }

    page.page = std::move(renderedPage);
    page.renderedBytes = std::move(renderedBytes);
    page.bytes = std::span<const std::uint8_t>(page.renderedBytes);
    page.decodedText.reset();  // decoded again from the rendered bytes when needed
}

}  // namespace tessel::engine::worker
