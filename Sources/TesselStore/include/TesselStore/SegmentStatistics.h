// SegmentStatistics: which path segments occur, level by level, over a set of rows (the
// result of SegmentStatistics::build).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>


namespace tessel::store {

class RowIndex;
class URLStore;

// Negative numbers are taken as 0. Levels are kept only as deep as the paths go, so a
// large maxLevels costs nothing.
struct SegmentStatisticsOptions {
    std::int64_t maxLevels = 0;
    std::int64_t topPerLevel = 0;

    SegmentStatisticsOptions(std::int64_t maxLevels, std::int64_t topPerLevel)
        : maxLevels(std::max<std::int64_t>(maxLevels, 0)), topPerLevel(std::max<std::int64_t>(topPerLevel, 0)) {}
};

struct SegmentStatistics {
    struct Entry {
        std::string segment;  // UTF-8, ill-formed bytes read as U+FFFD
        std::int64_t count = 0;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Level {
        std::int64_t level = 0;             // 1 for the first segment of a path
        std::int64_t urlCount = 0;          // rows whose path has a segment at this level
        std::int64_t distinctSegments = 0;  // different segment texts at this level
        std::vector<Entry> top;             // most frequent first, equal counts in byte order

        friend bool operator==(const Level&, const Level&) = default;
    };

    using Options = SegmentStatisticsOptions;

    // The statistics of the given rows of `store`; ids that are no row of it are passed over.
    // Only reads the store.
    static SegmentStatistics build(const URLStore& store, const RowIndex& rows, const Options& options);

    // The levels that have at least one segment, in increasing level order.
    std::vector<Level> levels;

    // The entry of level n; absent when that level had no segment or lies beyond maxLevels.
    std::optional<Level> level(std::int64_t n) const;
};

}  // namespace tessel::store
