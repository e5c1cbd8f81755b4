// Dates as text in UTC, whatever the process's time zone and locale (internal).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::exporting::dates {

using Date = std::chrono::system_clock::time_point;

// The date, floored to whole seconds, through gmtime_r and strftime with `format` (only
// numeric conversions, which no locale changes); empty when the year cannot be represented.
std::string utcText(Date date, const char* format);

// "2024-05-01T12:00:00Z".
std::string iso8601(Date date);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM" / "-HH:MM"; nothing for any
// other text or an impossible date.
std::optional<Date> parseISO8601(std::string_view text);

}  // namespace tessel::exporting::dates
