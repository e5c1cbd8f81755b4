/*
 * Reads one list size per category except for changed, which adds two: 3 status changes and 2
 * regressions give 5, with no merging of addresses.
 */
#include <Sidebar/DiffCounts.h>

namespace pelmora {

std::int64_t diffCategoryCount(DiffCategory category, const std::optional<DiffCounts>& counts) noexcept {
    if (!counts) return 0;
    switch (category) {
    case DiffCategory::missing: return counts->missing;
    case DiffCategory::added: return counts->added;
    case DiffCategory::changed: return counts->statusChanges + counts->metaRegressions;
    case DiffCategory::redirects: return counts->redirectFindings;
    }
    return 0;
}

}  // namespace pelmora
