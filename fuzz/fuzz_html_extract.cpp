// Drives the HTML extractor the way a crawl worker does: one extractor, page after page.
// Each input is extracted twice with different content-area settings in between, and the
// results must not depend on what the extractor saw before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "TesselParse/HTMLExtractor.h"

using tessel::parse::ContentAreaConfig;
using tessel::parse::ExtractedPage;
using tessel::parse::HTMLExtractor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HTMLExtractor extractor;
    static HTMLExtractor patterned(ContentAreaConfig{{"div", "nav", "x-custom"}, {"nav", "ad"}});
    std::span<const uint8_t> bytes(data, size);

    ExtractedPage first = extractor.extract(bytes);
    ExtractedPage withPatterns = patterned.extract(bytes);
    ExtractedPage again = extractor.extract(bytes);
    if (!(first == again)) std::abort();

    // The derived values must hold for any page.
    if (first.wordCountContentArea > first.wordCount) std::abort();
    if (withPatterns.wordCount != first.wordCount || withPatterns.simhash != first.simhash) std::abort();
    for (const auto& link : first.links) {
        if (link.url.empty()) std::abort();
    }
    (void)first.isIndexable();
    (void)first.hreflangAlternates();
    (void)first.titlePixelWidth();
    (void)first.descriptionPixelWidth();
    (void)first.mixedContentReferences(true);
    (void)first.renderSnapshotFields();
    return 0;
}
