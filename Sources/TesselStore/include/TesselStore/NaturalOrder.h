// The natural order of path segments, in which the path tree lists siblings: runs of ASCII
// digits compare by their number ("kategorie-2" before "kategorie-10"), everything else by its
// unsigned bytes, a proper prefix first. Segments equal but for leading zeros ("a01", "a1")
// fall back to their bytes, so the order is total.
#pragma once

#include <string_view>

namespace tessel::store {

bool naturalSegmentLess(std::string_view a, std::string_view b) noexcept;

}  // namespace tessel::store
