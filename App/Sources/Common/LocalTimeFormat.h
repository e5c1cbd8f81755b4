// Times of day in the user's time zone, "HH:mm:ss", for log lines and status texts.
//
// One function for the whole program instead of a formatter object per view or row: it keeps
// no state, so every caller gets the same text for the same second.
#pragma once

#include <cstdint>
#include <string>

namespace pelmora {

// The local wall-clock time of a moment given in whole seconds since 1970-01-01 UTC.
std::string formatLocalTime(std::uint32_t secondsSince1970);

}  // namespace pelmora
