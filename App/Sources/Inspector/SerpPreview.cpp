/*
 * Cuts a text to a pixel limit by adding up character widths from a table, cluster by cluster,
 * until the room left beside the ellipsis is used up.
 */
#include <Inspector/SerpPreview.h>

#include <algorithm>

#include <TesselCore/Text.h>
#include <TesselParse/SerpPixelWidth.h>

namespace pelmora {

namespace {

constexpr std::string_view ellipsis = "\u2026";

}  // namespace

std::string_view serp::rawValue(SerpDevice device) {
    return device == SerpDevice::desktop ? "desktop" : "mobile";
}

SerpTruncation SerpTruncation::compute(std::string_view text, double fontSize, double maxPixels) {
    using tessel::parse::SerpPixelWidth;
    SerpTruncation result;
    result.maxPixels = maxPixels;
    if (text.empty()) return result;

    result.fullWidthPixels = SerpPixelWidth::pixelWidth(text, fontSize);
    if (result.fullWidthPixels <= maxPixels) {
        result.visibleText = std::string(text);
        return result;
    }

    // The ellipsis is outside the width table, so it counts as a default-width character.
    auto pixels = [fontSize](double thousandths) { return thousandths * fontSize / 1000; };
    // A limit narrower than the ellipsis gives a budget of 0 instead of a negative one.
    double budget = std::max(0.0, maxPixels - pixels(SerpPixelWidth::characterWidth(ellipsis)));
    double sum = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t next = tessel::core::text::nextGraphemeBoundary(text, offset);
        // Guarantees progress: a boundary that does not advance would otherwise loop forever.
        if (next <= offset) next = offset + 1;
        sum += pixels(SerpPixelWidth::characterWidth(text.substr(offset, next - offset)));
        // Tested before `offset` moves, so the cluster that overflows is left out whole.
        if (sum > budget) break;
        offset = next;
    }
    result.visibleText = std::string(text.substr(0, offset));
    result.visibleText += ellipsis;
    result.wasTruncated = true;
    return result;
}

}  // namespace pelmora
