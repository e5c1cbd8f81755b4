// The colours the interface gives figures and texts, named by meaning and free of Qt, so
// Qt-free logic (the overview statistics, the crawl log's colour rules) can choose a colour
// and be tested without a GUI. `toneColor` (ToneColor.h) turns a tone into a QColor.
//
// primary, secondary, tertiary and quaternary follow the palette (text, de-emphasised text,
// faint text, the faintest text and fills), accent is the palette's highlight; the five signal
// colours are fixed, the same in light and dark palettes.
#pragma once

#include <cstdint>

namespace pelmora {

enum class Tone : std::uint8_t { primary, secondary, tertiary, quaternary, accent, red, orange, green, purple, gray };

// The colour of an indexable share (a treemap tile, a link-map node): green from 0.9, orange
// from 0.5, red below and for a share that is no number.
constexpr Tone indexableShareTone(double indexableRatio) noexcept {
    if (indexableRatio >= 0.9) return Tone::green;
    if (indexableRatio >= 0.5) return Tone::orange;
    return Tone::red;
}

}  // namespace pelmora
