#include "TesselStore/SegmentStatistics.h"

#include <algorithm>
#include <cstring>
#include <span>

#include <TesselCore/Text.h>
#include "TesselStore/ByteKeyTable.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"

namespace tessel::store {

std::optional<SegmentStatistics::Level> SegmentStatistics::level(std::int64_t n) const {
    for (const Level& l : levels) {
        if (l.level == n) return l;
    }
    return std::nullopt;
}

SegmentStatistics SegmentStatistics::build(const URLStore& store, const RowIndex& rows, const Options& options) {
    SegmentStatistics result;
    const std::int64_t maxLevels = options.maxLevels;
    if (maxLevels < 1) return result;

    // Segments are keyed per level (the level is the key's scope), so each key belongs to one
    // level and the same text at two levels is counted apart.
    ByteKeyTable keys(4096);
    std::vector<std::int32_t> keyLevel;
    std::vector<std::int64_t> keyCount;
    // Rows reaching each level, index = level; grown only as deep as the paths go.
    std::vector<std::int64_t> levelRows(1, 0);

    const Column<std::uint8_t> blobColumn = store.blob();
    const Column<std::uint32_t> pathOffsetColumn = store.pathOffset();
    const Column<std::uint16_t> pathLengthColumn = store.pathLength();
    const std::uint8_t* blob = blobColumn.data();
    const std::size_t blobSize = blobColumn.size();
    const std::uint32_t* pathOffsets = pathOffsetColumn.data();
    const std::uint16_t* pathLengths = pathLengthColumn.data();
    const std::uint64_t rowCount = std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(store.count()), pathOffsetColumn.size(), pathLengthColumn.size()});

    for (const std::uint32_t id : rows) {
        if (id >= rowCount) continue;  // not a row of this store: nothing to read
        const std::uint32_t offset = pathOffsets[id];
        if (offset >= blobSize) continue;
        const std::uint8_t* path = blob + offset;
        std::size_t end = std::min<std::size_t>(pathLengths[id], blobSize - offset);
        if (const void* q = std::memchr(path, '?', end)) end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(q) - path);
        if (end == 0) continue;
        const std::span<const std::uint8_t> bytes(path, end);

        std::size_t i = 0;
        std::int64_t level = 0;
        for (;;) {
            while (i < end && path[i] == '/') ++i;
            if (i == end) break;
            const std::size_t start = i;
            const void* slash = std::memchr(path + i, '/', end - i);
            i = slash ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(slash) - path) : end;
            ++level;
            std::int32_t key = 0;
            try {
                key = keys.id(static_cast<std::int32_t>(level), bytes, start, i);
            } catch (const ByteKeyTableCapacityError&) {
                break;  // the table is full: segments never seen before are no longer counted
            }
            if (static_cast<std::size_t>(key) == keyLevel.size()) {
                keyLevel.push_back(static_cast<std::int32_t>(level));
                keyCount.push_back(0);
            }
            ++keyCount[static_cast<std::size_t>(key)];
            if (levelRows.size() <= static_cast<std::size_t>(level)) levelRows.resize(static_cast<std::size_t>(level) + 1, 0);
            ++levelRows[static_cast<std::size_t>(level)];
            if (level >= maxLevels || i == end) break;
        }
    }

    // Keys grouped by level (counting sort), then each level's most frequent ones.
    const std::size_t deepest = levelRows.size() - 1;
    std::vector<std::size_t> start(deepest + 2, 0);
    for (const std::int32_t l : keyLevel) ++start[static_cast<std::size_t>(l) + 1];
    for (std::size_t l = 1; l < start.size(); ++l) start[l] += start[l - 1];
    std::vector<std::int32_t> byLevel(keyLevel.size());
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < keyLevel.size(); ++k) {
            byLevel[fill[static_cast<std::size_t>(keyLevel[k])]++] = static_cast<std::int32_t>(k);
        }
    }
    const auto before = [&](std::int32_t a, std::int32_t b) {
        const std::int64_t ca = keyCount[static_cast<std::size_t>(a)], cb = keyCount[static_cast<std::size_t>(b)];
        if (ca != cb) return ca > cb;
        return keys.less(a, b);
    };
    for (std::size_t l = 1; l <= deepest; ++l) {
        const auto first = byLevel.begin() + static_cast<std::ptrdiff_t>(start[l]);
        const auto last = byLevel.begin() + static_cast<std::ptrdiff_t>(start[l + 1]);
        const auto n = static_cast<std::int64_t>(last - first);
        if (n == 0) continue;
        // Distinct keys of one level have distinct bytes, so the order is total and sorting
        // only the head gives the same top entries as sorting all of them.
        const std::int64_t shown = std::min(options.topPerLevel, n);
        std::partial_sort(first, first + shown, last, before);
        SegmentStatistics::Level entry;
        entry.level = static_cast<std::int64_t>(l);
        entry.urlCount = levelRows[l];
        entry.distinctSegments = n;
        entry.top.reserve(static_cast<std::size_t>(shown));
        for (auto it = first; it != first + shown; ++it) {
            const auto b = keys.bytes(*it);
            entry.top.push_back({core::text::decodeUTF8Lossy(b), keyCount[static_cast<std::size_t>(*it)]});
        }
        result.levels.push_back(std::move(entry));
    }
    return result;
}

}  // namespace tessel::store
