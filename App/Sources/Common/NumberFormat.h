// Numbers in ICU's locale number formats: shares ("64,0 %", "130 %") and plain figures, as the
// platform's own formatters write them (U+00A0 before "%" in German, rounding half to even).
// The formats are kept per thread, one per locale, style and number of fraction digits.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace pelmora {

enum class NumberStyle : std::uint8_t { decimal, percent };

// `value` in `style` with exactly `fractionDigits` fraction digits in the ICU locale `locale`
// ("de_DE"); a percent style multiplies by 100. Nothing when ICU has no such format.
std::optional<QString> icuNumber(double value, NumberStyle style, int fractionDigits, const std::string& locale);

// A figure as the German interface shows it whatever the process locale: exactly
// `fractionDigits` decimals after a comma, grouped, rounded half to even: 0.0414 → "0,041",
// 1234.5 → "1.234,5".
QString displayDecimal(double value, int fractionDigits);

// The ICU name of the user's current locale (QLocale's default): "de_DE".
std::string currentICULocale();

}  // namespace pelmora
