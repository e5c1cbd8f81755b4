// Versions of the update feed compared with the program's CFBundleVersion: dotted decimal
// numbers ("1.10.2"), compared part by part as numbers, missing parts counting as 0 ("1.0" is
// "1"). Anything else is no version, and an item carrying it is never offered.
#pragma once

#include <compare>
#include <optional>
#include <string_view>

namespace pelmora {

// The order of `a` and `b`; nothing when either is no dotted numeric version.
std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b);

}  // namespace pelmora
