// The QColor of a tone under a palette (see Tone.h).
#pragma once

#include <QColor>
#include <QPalette>

#include <Common/Tone.h>

namespace pelmora {

QColor toneColor(Tone tone, const QPalette& palette);

}  // namespace pelmora
