// InspectorStatus: a row's HTTP status and fetch failure as the inspector shows them, a German
// text and a tone. A fetch failure beats any status code; without one the code decides. Pure.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <cstdint>

#include <TesselStore/URLTypes.h>

#include <Common/Tone.h>

namespace pelmora {

struct InspectorStatus {
    // The failure's label; else "Kein Status" for 0, the named codes ("200 OK", "404 Nicht
    // gefunden", …) and every other code in plain digits ("307", "-5").
    static QString text(std::int16_t status, tessel::store::FetchFailure failure);
    // Red for a failure; green for 200 to 299, orange for 300 to 399, secondary for anything
    // else below 400 (0 and negative codes too), red from 400 on.
    static Tone tone(std::int16_t status, tessel::store::FetchFailure failure) noexcept;
    static QColor color(std::int16_t status, tessel::store::FetchFailure failure, const QPalette& palette);
};

}  // namespace pelmora
