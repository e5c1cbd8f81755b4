/*
 * Formats time points as UTC text and reads ISO 8601 text back into time points. What iso8601()
 * writes for a four-digit year, parseISO8601() accepts, less any fraction of a second. Failure is
 * reported by value: an empty string when formatting, no value when parsing.
 */
#include "dates/UTCText.h"

#include <ctime>

namespace tessel::exporting::dates {

namespace {

// `count` ASCII digits at `at`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    // Signs and blanks are refused as well, so -1 can't be mistaken for a number that was read.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string utcText(Date date, const char* format) {
    // Flooring also holds before 1970: half a second before the epoch becomes -1, where a plain
    // cast would round to 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (gmtime_r(&t, &parts) == nullptr) return {};
    char buffer[64];
    // strftime returns 0 when the text and its terminator exceed the buffer, which makes the
    // result empty.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, n);
}

std::string iso8601(Date date) { return utcText(date, "%Y-%m-%dT%H:%M:%SZ"); }

std::optional<Date> parseISO8601(std::string_view text) {
    // Nineteen characters of date and time plus at least one for the zone make 20; checking this
    // first keeps the fixed positions and substr(19) in range.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    const std::string_view zone = text.substr(19);
    // The zone has to be the whole rest, so fractional seconds such as ".5Z" are refused.
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        const int offsetHours = digits(zone, 1, 2), offsetMinutes = digits(zone, 4, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" gives -19800. The offset is
        // subtracted at the end, so 12:00 at "+02:00" becomes 10:00 UTC.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (zone[0] == '-' ? -1 : 1);
    }
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    // The day had no upper limit until here; this refuses 2023-02-29 but accepts 2024-02-29.
    if (!ymd.ok()) return std::nullopt;
    const auto midnight = std::chrono::sys_days{ymd};
    return Date{midnight + std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second} -
                std::chrono::seconds{offsetSeconds}};
}

}  // namespace tessel::exporting::dates
