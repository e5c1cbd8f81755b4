// Stylesheets as link sources: imports, url() values and background images become outlinks,
// link targets, edges and image findings of the stylesheet's row, and frontier offers.
#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselParse/CSSExtractor.h>
#include <TesselParse/ImageAudit.h>

#include "TesselEngine/CrawlWorker.h"

namespace tessel::engine {

std::optional<core::NormalizedURL> CrawlWorker::rewritten(const core::NormalizedURL& url, WorkerSink& sink) const {
    URLRewriteEngine::Outcome outcome = rewriteEngine.apply(url);
    if (const auto* broken = outcome.brokenRewrite()) {
        sink.recordBrokenRewrite(*broken);
        return std::nullopt;
    }
    return outcome.usableURL();
}

void CrawlWorker::handleCSS(std::span<const std::uint8_t> body, const core::NormalizedURL& base,
                            const store::URLStore::Incoming& record, FetchOutcome& outcome, WorkerSink& sink) const {
    if (!configuration.fetchesAssets) return;
    const std::uint8_t depth = record.depth == 255 ? std::uint8_t{255} : static_cast<std::uint8_t>(record.depth + 1);
    const std::vector<parse::CSSExtractor::Reference> references = parse::CSSExtractor::references(body);

    // Link targets count once per stylesheet; edges, items and images once per occurrence.
    URLKeyTable targets(32);
    std::vector<URLFrontier::Item> items;
    items.reserve(references.size());
    for (const auto& reference : references) {
        std::optional<core::NormalizedURL> url =
            core::URLNormalizer::tryResolve(reference.url, base, core::NormalizationPolicy::crawl());
        if (!url) continue;
        // Without rules every URL stays as it is; skip the engine's copies.
        if (!rewriteEngine.isEmpty()) {
            url = rewritten(*url, sink);
            if (!url) continue;
        }

        if (outcome.outlinks < UINT32_MAX) ++outcome.outlinks;
        const std::uint64_t key = url->key();
        if (targets.insert(key)) outcome.inlinkTargets.push_back(key);
        if (reference.kind == parse::CSSExtractor::Reference::Kind::backgroundImage) {
            std::string src = url->absoluteString();
            std::optional<std::string> format = parse::ImageAudit::fileFormat(src);
            outcome.images.push_back({std::move(src), store::ImageFlags::backgroundImage, std::nullopt,
                                      std::move(format), store::ImageSize::zero});
        }
        const auto kind = reference.kind == parse::CSSExtractor::Reference::Kind::importRule
                              ? store::LinkGraph::Kind::stylesheet
                              : store::LinkGraph::Kind::other;
        outcome.linkGraphEdges.push_back({key, std::string{}, kind, store::LinkGraph::RelFlags{}});
        items.push_back({std::move(*url), depth, false});
    }
    // The frontier de-duplicates and applies scope and limits; a list crawl only records.
    if (configuration.mode == CrawlMode::spider && !items.empty() && frontier) frontier->addMany(items);
}

}  // namespace tessel::engine
