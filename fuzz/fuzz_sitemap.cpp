// Drives the sitemap reader with arbitrary bytes, directly and through the index worklist
// (every reference answers with the same bytes, a few times at most). Checks the shape of each
// result: an unreadable document yields nothing, a URL set no references, an index no entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "TesselCore/NormalizationPolicy.h"
#include "TesselCore/URLNormalizer.h"
#include "TesselEngine/InputSource.h"

using tessel::core::NormalizationPolicy;
using tessel::core::URLNormalizer;
using tessel::engine::InputSource;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    const auto& policy = NormalizationPolicy::crawl();
    auto parsed = InputSource::parseSitemap(bytes, policy);
    switch (parsed.kind) {
        case InputSource::SitemapKind::unbekannt:
            if (!parsed.entries.empty() || !parsed.references.empty() || !parsed.invalid.empty()) std::abort();
            break;
        case InputSource::SitemapKind::urlset:
            if (!parsed.references.empty()) std::abort();
            break;
        case InputSource::SitemapKind::sitemapindex:
            if (!parsed.entries.empty() || !parsed.invalid.empty()) std::abort();
            break;
    }
    for (const auto& e : parsed.entries) {
        if (e.line < 1) std::abort();
        // A normalised URL's text form is accepted again.
        if (!URLNormalizer::tryNormalize(e.url.absoluteString(), policy)) std::abort();
    }
    for (const auto& i : parsed.invalid) {
        if (i.line < 1 || i.raw.empty() || i.reason.empty()) std::abort();
    }

    int fetches = 0;
    auto fetch = [&](const std::string& reference) -> std::vector<std::uint8_t> {
        if (++fetches > 4 || reference.empty()) throw std::runtime_error("no more");
        return std::vector<std::uint8_t>(data, data + size);
    };
    auto resolved = InputSource::resolveSitemap(bytes, policy, 2, fetch);
    if (parsed.kind == InputSource::SitemapKind::urlset && resolved.entries.size() != parsed.entries.size()) {
        std::abort();
    }
    for (const auto& i : resolved.invalid) {
        if (i.reason.empty()) std::abort();
    }
    return 0;
}
