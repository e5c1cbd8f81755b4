/*
 * Follows one column of row references from a start row until the chain resolves, loops, points at
 * no row or uses up its hops. The hop list leaves out the start but includes a closing repeat: A →
 * B → A gives B, A and a cycle.
 */
#include "TesselExport/ChainWalk.h"

#include <algorithm>

namespace tessel::exporting {

using store::URLID;

ChainWalkResult ChainWalk::follow(URLID start, std::span<const URLID> column, std::int64_t rowCount,
                                  std::int64_t maxHops) {
    ChainWalkResult result;
    // Rows the column can answer for: a reference at or beyond this is no row.
    const std::uint64_t rows = std::min<std::uint64_t>(rowCount < 0 ? 0 : static_cast<std::uint64_t>(rowCount),
                                                       column.size());
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(maxHops, 0));
    if (start.rawValue >= column.size()) {
        result.outcome = limit == 0 ? ChainOutcome::truncated() : ChainOutcome::dangling();
        return result;
    }
    URLID current = start;
    for (;;) {
        // Tested before each step, so a chain that resolves exactly on the last allowed hop still
        // counts as resolved.
        if (result.hops.size() >= limit) {
            result.outcome = ChainOutcome::truncated();
            return result;
        }
        const URLID target = column[current.rawValue];
        if (target == URLID::none || target.rawValue >= rows) {
            result.outcome = ChainOutcome::dangling();
            return result;
        }
        const bool seen = target == start || std::find(result.hops.begin(), result.hops.end(), target) != result.hops.end();
        result.hops.push_back(target);
        if (seen) {
            result.outcome = ChainOutcome::cycle();
            return result;
        }
        // In bounds, since target is below rows, which never exceeds the column's size.
        const URLID next = column[target.rawValue];
        if (next == URLID::none || next == target) {
            result.outcome = ChainOutcome::resolved(target);
            return result;
        }
        current = target;
    }
}

}  // namespace tessel::exporting
