/*
 * Turns a status code and a fetch failure into a text, a tone and a colour. Text and tone both
 * look at the failure first and read the code only without one, and the colour is derived from the
 * tone, so the three cannot disagree on which of the two counts.
 */
#include <Inspector/InspectorStatus.h>

#include <TesselCore/PrintfFormat.h>

#include <Common/ToneColor.h>

namespace pelmora {

using tessel::store::FetchFailure;

QString InspectorStatus::text(std::int16_t status, FetchFailure failure) {
    if (failure != FetchFailure::none) {
        const std::string_view label = tessel::store::label(failure);
        // A string view need not end in a null character, so its length is passed along.
        return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    }
    switch (status) {
    case 0: return QStringLiteral("Kein Status");
    case 200: return QStringLiteral("200 OK");
    case 301: return QStringLiteral("301 Permanent");
    case 302: return QStringLiteral("302 Temporär");
    case 304: return QStringLiteral("304 Unverändert");
    case 404: return QStringLiteral("404 Nicht gefunden");
    case 410: return QStringLiteral("410 Entfernt");
    case 500: return QStringLiteral("500 Serverfehler");
    case 503: return QStringLiteral("503 Nicht verfügbar");
    default: return QString::fromStdString(tessel::core::printfFormat("%d", {static_cast<int>(status)}));
    }
}

Tone InspectorStatus::tone(std::int16_t status, FetchFailure failure) noexcept {
    if (failure != FetchFailure::none) return Tone::red;
    if (status >= 200 && status <= 299) return Tone::green;
    if (status >= 300 && status <= 399) return Tone::orange;
    // Only codes below 200 get here and match: 150, 0 and -5 are secondary, while 404 falls
    // through to red.
    if (status < 400) return Tone::secondary;
    return Tone::red;
}

QColor InspectorStatus::color(std::int16_t status, FetchFailure failure, const QPalette& palette) {
    return toneColor(tone(status, failure), palette);
}

}  // namespace pelmora
