// Numbers and dates as the user reads them. The interface is German, so its figures are too,
// whatever locale the process runs under (LANG=C, en_US): "2.523", "17.12.26, 14:03". Files and
// other machine-readable output never go through here.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace pelmora {

// The locale of every figure shown to the user.
QLocale displayLocale();

// 2523 → "2.523".
QString displayCount(std::int64_t count);
// A number of URLs: "1 URL", "0 URLs", "2.523 URLs".
QString displayURLCount(std::int64_t count);
// "1.000" → 1000 (grouping optional, blanks around ignored); nothing for any other text.
std::optional<std::int64_t> parseDisplayCount(const QString& text);

// A moment as the German short date and short time, in local time: "17.12.26, 14:03".
QString displayDateTime(std::int64_t secondsSince1970);

}  // namespace pelmora
