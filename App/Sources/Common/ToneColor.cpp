#include <Common/ToneColor.h>

namespace pelmora {

QColor toneColor(Tone tone, const QPalette& palette) {
    switch (tone) {
    case Tone::primary: return palette.color(QPalette::Active, QPalette::Text);
    case Tone::secondary: return palette.color(QPalette::Active, QPalette::PlaceholderText);
    case Tone::tertiary: return palette.color(QPalette::Disabled, QPalette::Text);
    case Tone::quaternary: {
        // Fainter than disabled text: the text colour at a quarter of its strength, so it
        // follows light and dark palettes alike.
        QColor faint = palette.color(QPalette::Active, QPalette::Text);
        faint.setAlphaF(0.25F);
        return faint;
    }
    case Tone::accent: return palette.color(QPalette::Active, QPalette::Highlight);
    // Signal colours dark enough to read on a light background and light enough on a dark one.
    case Tone::red: return QColor(0xE0, 0x36, 0x2E);
    case Tone::orange: return QColor(0xF0, 0x8A, 0x00);
    case Tone::green: return QColor(0x2F, 0xB0, 0x4F);
    case Tone::purple: return QColor(0xA0, 0x4E, 0xD4);
    case Tone::gray: return QColor(0x8C, 0x8C, 0x92);
    }
    return palette.color(QPalette::Active, QPalette::Text);
}

}  // namespace pelmora
