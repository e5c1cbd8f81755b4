// DiffCounts: the list sizes of a comparison result, and the one rule that turns them into the
// count of a comparison category. The sidebar's badges, the comparison pane's hit count and the
// comparison self-check all count through diffCategoryCount, so they never disagree.
#pragma once

#include <cstdint>
#include <optional>

#include <Sidebar/SidebarItem.h>

namespace pelmora {

struct DiffCounts {
    std::int64_t missing = 0;
    std::int64_t added = 0;
    std::int64_t statusChanges = 0;
    std::int64_t metaRegressions = 0;
    std::int64_t redirectFindings = 0;
    friend bool operator==(const DiffCounts&, const DiffCounts&) = default;
};

// missing: missing addresses; added: added addresses; changed: status changes plus head-field
// regressions; redirects: redirect findings. 0 without a result.
std::int64_t diffCategoryCount(DiffCategory category, const std::optional<DiffCounts>& counts) noexcept;

}  // namespace pelmora
