// How wide a title or description appears in a search result list, in pixels, measured
// with the Helvetica advance widths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessel::parse {

struct SerpPixelWidth {
    SerpPixelWidth() = delete;

    static constexpr double titleFontSize = 20;
    static constexpr double descriptionFontSize = 14;
    static constexpr double titleMaxPixels = 600;
    static constexpr double descriptionMaxPixels = 920;
    // Width of a character outside the table (that of a digit).
    static constexpr double defaultWidth = 556;

    // Advance widths in thousandths of an em, keyed by the character in NFC: the printable
    // ASCII characters and the German and French letters Ä Ö Ü ä ö ü ß É é È è Á á À à.
    static const std::unordered_map<std::string, double>& widths();

    // Advance width, in thousandths of an em, of one user-perceived character (a grapheme
    // cluster); defaultWidth for a character outside the table. Snippet truncation adds these
    // one by one so that it agrees with the widths measured while crawling.
    static double characterWidth(std::string_view cluster);

    // Sum of the widths of the text's user-perceived characters at `fontSize` pixels per em.
    static double pixelWidth(std::string_view text, double fontSize);
    static double titlePixelWidth(std::string_view text) { return pixelWidth(text, titleFontSize); }
    static double descriptionPixelWidth(std::string_view text) {
        return pixelWidth(text, descriptionFontSize);
    }

    // A width as a whole number of pixels, the nearest one (halves away from zero): every place
    // that shows or writes a width in whole pixels (the crawl's stored widths, the snippet
    // gauges, the suggestion export) rounds it this one way, so one text reads alike everywhere.
    static std::int64_t wholePixels(double width);
};

}  // namespace tessel::parse
