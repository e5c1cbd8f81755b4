// Byte counts as the German interface shows them: the size column of the crawl log, the
// "Gross (…)" problem text and every later view that shows a body or file size.
//
// The rule is fixed here instead of coming from the locale, so a size reads the same on every
// machine: 1000-based units; "Byte" and "KB" whole, "MB" with at most one decimal, "GB" with at
// most two, trailing zeros dropped; half-to-even rounding on the exact byte count; a German
// decimal comma and "." between thousands. A count that rounds up to 1000 of a unit is shown
// in the next unit (999,999 bytes read "1 MB", not "1000 KB").
//
// This is not core::formatBytes, which is the 1024-based load display ("1.50 KB").
#pragma once

#include <cstdint>
#include <string>

namespace pelmora {

// 999 → "999 Byte", 5,000,000 → "5 MB", 1,234,567 → "1,2 MB"; a negative count keeps its sign.
std::string formatByteCount(std::int64_t bytes);

}  // namespace pelmora
