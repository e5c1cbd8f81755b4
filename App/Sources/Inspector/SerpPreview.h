// How a title and a description look as a search-result snippet: the two result-page layouts
// with their pixel limits, and the cut of a text to a limit with an ellipsis.
//
// Pure; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pelmora {

enum class SerpDevice { desktop, mobile };

inline constexpr std::array<SerpDevice, 2> allSerpDevices{SerpDevice::desktop, SerpDevice::mobile};

namespace serp {

inline constexpr double titleFontSize = 20;
inline constexpr double descriptionFontSize = 14;

constexpr double titleLimit(SerpDevice device) { return device == SerpDevice::desktop ? 600 : 900; }
constexpr double descriptionLimit(SerpDevice device) {
    return device == SerpDevice::desktop ? 920 : 1288;
}

// Lines a result page gives each text before it cuts it.
constexpr int titleLines(SerpDevice device) { return device == SerpDevice::desktop ? 1 : 2; }
constexpr int descriptionLines(SerpDevice device) { return device == SerpDevice::desktop ? 2 : 4; }

// Width of one line of a result, in the pixels of the limits: the title's budget over its lines.
constexpr double resultWidth(SerpDevice device) { return titleLimit(device) / titleLines(device); }

// "desktop" / "mobile".
std::string_view rawValue(SerpDevice device);

}  // namespace serp

struct SerpTruncation {
    // The whole text, or a prefix of it followed by "…".
    std::string visibleText;
    bool wasTruncated = false;
    // Width of the whole text; 0 for an empty text.
    double fullWidthPixels = 0;
    double maxPixels = 0;

    // Cuts `text` (UTF-8) between grapheme clusters so that the prefix plus "…" fits into
    // `maxPixels` at `fontSize`; a text no wider than the limit is kept whole.
    static SerpTruncation compute(std::string_view text, double fontSize, double maxPixels);
};

}  // namespace pelmora
