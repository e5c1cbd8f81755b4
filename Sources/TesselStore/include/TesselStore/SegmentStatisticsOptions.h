// The numbers a SegmentStatistics is built with, apart from the statistics so that URLStore.h
// can name them without the whole analysis.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tessel::store {

// Negative numbers are taken as 0. Levels are kept only as deep as the paths go, so a
// large maxLevels costs nothing.
struct SegmentStatisticsOptions {
    std::int64_t maxLevels = 0;
    std::int64_t topPerLevel = 0;

    SegmentStatisticsOptions(std::int64_t maxLevels, std::int64_t topPerLevel)
        : maxLevels(std::max<std::int64_t>(maxLevels, 0)), topPerLevel(std::max<std::int64_t>(topPerLevel, 0)) {}
};

}  // namespace tessel::store
