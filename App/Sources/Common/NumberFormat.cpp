/*
 * Formats numbers through ICU's C interface. icuNumber looks up a format in a cache, opening it on
 * first use, and returns nothing when opening or formatting fails; displayDecimal fixes the locale
 * to German and falls back to Qt's formatting in that case.
 */
#include <Common/NumberFormat.h>

#include <QLocale>

#include <unicode/unum.h>

#include <array>
#include <map>
#include <memory>
#include <tuple>

#include <Common/DisplayFormat.h>

namespace pelmora {

namespace {

struct FormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};
using Format = std::unique_ptr<UNumberFormat, FormatCloser>;

Format openFormat(NumberStyle style, int fractionDigits, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    Format format(unum_open(style == NumberStyle::percent ? UNUM_PERCENT : UNUM_DECIMAL, nullptr, 0, locale.c_str(),
                            nullptr, &status));
    if (U_FAILURE(status)) return nullptr;
    unum_setAttribute(format.get(), UNUM_MIN_FRACTION_DIGITS, fractionDigits);
    unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, fractionDigits);
    // Half even sends a tie to the even digit: 0.125 as a percentage without decimals is 12.5 and
    // becomes 12, while 0.375 is 37.5 and becomes 38.
    unum_setAttribute(format.get(), UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
    return format;
}

// Panes format a few dozen figures per refresh; opening a format each time would dominate.
const UNumberFormat* formatFor(NumberStyle style, int fractionDigits, const std::string& locale) {
    // One map per thread needs no lock. Entries are never erased and map nodes do not move, so
    // returned pointers stay valid until the thread ends.
    thread_local std::map<std::tuple<NumberStyle, int, std::string>, Format> formats;
    auto key = std::make_tuple(style, fractionDigits, locale);
    auto found = formats.find(key);
    // A failed open is stored as null too, so the same request does not try it again.
    if (found == formats.end()) found = formats.emplace(std::move(key), openFormat(style, fractionDigits, locale)).first;
    return found->second.get();
}

}  // namespace

std::optional<QString> icuNumber(double value, NumberStyle style, int fractionDigits, const std::string& locale) {
    const UNumberFormat* format = formatFor(style, fractionDigits, locale);
    if (format == nullptr) return std::nullopt;
    std::array<UChar, 128> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        unum_formatDouble(format, value, buffer.data(), static_cast<std::int32_t>(buffer.size()), nullptr, &status);
    // On overflow ICU sets a failing status and returns the length it needed. A text of exactly
    // 128 units has no terminator, so the length is passed on explicitly.
    if (U_FAILURE(status) || length < 0 || length > static_cast<std::int32_t>(buffer.size())) return std::nullopt;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()), length);
}

QString displayDecimal(double value, int fractionDigits) {
    return icuNumber(value, NumberStyle::decimal, fractionDigits, "de_DE")
        .value_or(displayLocale().toString(value, 'f', fractionDigits));
}

std::string currentICULocale() { return QLocale().name().toStdString(); }

}  // namespace pelmora
