// ChainWalk: follows a column of row references (canonical targets) from a start row, with a
// hop limit and loop detection by scanning the hops walked so far: a walk costs at most
// maxHops² comparisons and no hashing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <TesselStore/StructureReport.h>
#include <TesselStore/URLTypes.h>

namespace tessel::exporting {

using ChainOutcome = store::StructureReport::RedirectChain::Outcome;

struct ChainWalkResult {
    std::vector<store::URLID> hops;  // the rows reached in order, without the start
    ChainOutcome outcome;

    friend bool operator==(const ChainWalkResult&, const ChainWalkResult&) = default;
};

struct ChainWalk {
    ChainWalk() = delete;

    // From `start`: `truncated` once maxHops hops are walked (at once for 0); `dangling` at a
    // target that is none or not below rowCount; `cycle` back at the start or at an earlier
    // hop; `resolved(t)` at a row t without a target of its own or targeting itself. A start
    // outside the column walks nothing and is `dangling`.
    static ChainWalkResult follow(store::URLID start, std::span<const store::URLID> column, std::int64_t rowCount,
                                  std::int64_t maxHops);
};

}  // namespace tessel::exporting
