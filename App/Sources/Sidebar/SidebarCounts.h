// The sidebar's counters of one window: all rows, the rows each counted problem rule flags, and
// the rows flagged by at least one counted rule. A rule that was not counted (disabled, or a
// findings rule while a crawl runs) has no entry at all, which the sidebar shows differently
// from a count of 0.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace pelmora {

struct SidebarCounts {
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> problems;  // rule identifier → rows
    std::int64_t problemsTotal = 0;                // distinct rows, not the sum of `problems`

    friend bool operator==(const SidebarCounts&, const SidebarCounts&) = default;
};

}  // namespace pelmora
