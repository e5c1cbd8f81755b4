// The numbers a PathTree is built with, apart from the tree itself so that URLStore.h can
// name them without the whole analysis.
#pragma once

#include <cstdint>

namespace tessel::store {

enum class PathTreeChildOrder : std::uint8_t {
    urlCountDescending = 0,  // more URLs first, equal counts by segment bytes
    segmentAscending = 1,    // by segment bytes alone
};

// Out-of-range numbers are clamped, never refused: maxDepth at least 0, minURLCount at least 1.
struct PathTreeOptions {
    std::int64_t maxDepth;     // segments followed per path; 0 keeps only the root
    std::int64_t minURLCount;  // nodes below this count are pruned with their subtrees
    PathTreeChildOrder childOrder;

    PathTreeOptions(std::int64_t maxDepth, std::int64_t minURLCount, PathTreeChildOrder childOrder) noexcept;

    friend bool operator==(const PathTreeOptions&, const PathTreeOptions&) = default;
};

}  // namespace tessel::store
