// The HTML road of the page worker, split into its steps: rendering, the analysis of the
// (possibly rendered) page, and link discovery. Internal to the engine; the pipeline in
// PageWorker.cpp is the only caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselNet/HTTP.h>
#include <TesselParse/ExtractedPage.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLTypes.h>

#include "TesselEngine/CrawlWorker.h"
#include "TesselEngine/URLFrontier.h"

namespace tessel::engine::worker {

// The page the rest of the analysis works on: the fetched one, or the rendered one when
// rendering produced a page that could be extracted.
struct AnalysedPage {
    parse::ExtractedPage page;
    std::span<const std::uint8_t> bytes;         // what `page` was extracted from
    std::vector<std::uint8_t> renderedBytes;     // owns `bytes` after rendering
    ImageSamples samples;                        // image sizes measured while rendering
    std::optional<std::string> decodedText;      // `bytes` as UTF-8 text, made on first need

    // `bytes` decoded as UTF-8 with ill-formed sequences replaced, decoded once.
    const std::string& text();
};

// Whether the fetched page is rendered: a renderer, and the mode `always`, or `whenSparse`
// with both the page's links and its words strictly below the threshold.
bool shouldRender(const CrawlWorker& worker, const parse::ExtractedPage& fetched);

// The snippets sent with a render request: the user's, then the image-measuring one when
// image sizes are checked.
std::vector<JavaScriptSnippet> renderSnippets(const CrawlConfiguration& configuration);

// Distinct link texts (as written) of `rendered` that `fetched` does not have, saturated.
std::uint32_t newLinkCount(const parse::ExtractedPage& fetched, const parse::ExtractedPage& rendered);

// Renders when the configuration asks for it. On success `page` becomes the rendered page and
// the outcome gets the rendering fields; any failure leaves both untouched.
void renderStep(CrawlWorker& worker, const core::NormalizedURL& url, AnalysedPage& page, FetchOutcome& outcome);

// The analysis after a successful extraction, ending with link discovery; row and outcome are
// then ready for the sink.
void analyzeHTML(CrawlWorker& worker, const URLFrontier::Item& item, AnalysedPage page,
                 store::URLStore::Incoming& row, FetchOutcome& outcome, WorkerSink& sink);

// Walks the links once in page order: counts, inbound-link keys and edges for every followed
// link, frontier items one level deeper for those that may be queued (offered in batches, in
// spider mode only; a repeated href is resolved once per batch). The anchor texts move into the edges: the links are spent afterwards.
void discoverLinks(const CrawlWorker& worker, const URLFrontier::Item& item, std::vector<parse::ExtractedLink>& links,
                   const core::URLResolver& base, store::URLFlags pageFlags, FetchOutcome& outcome, WorkerSink& sink);

}  // namespace tessel::engine::worker
