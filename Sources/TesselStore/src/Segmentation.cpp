/*
 * Sorts the rows of an index into segments by path prefix and totals status classes, noindex
 * flags, response times and content sizes for each. Rules are first prepared as masked words, then
 * one pass over the index gives each row to the first rule that matches, or to a remainder entry
 * at the end of the result. Averages and percentages are worked out from those totals on request.
 */
#include "TesselStore/Segmentation.h"

#include <algorithm>
#include <cstring>

namespace tessel::store {

namespace {

// A rule's prefix prepared once: its first eight bytes as one word with a mask, so that most
// rows are decided by one masked comparison; longer prefixes compare their rest bytewise.
struct PreparedPrefix {
    std::uint64_t head = 0;
    std::uint64_t mask = 0;
    std::size_t length = 0;
    // Borrowed from the text given to prepare, which must outlive this struct.
    const std::uint8_t* bytes = nullptr;
};

PreparedPrefix prepare(std::string_view prefix) {
    PreparedPrefix p;
    p.length = prefix.size();
    p.bytes = reinterpret_cast<const std::uint8_t*>(prefix.data());
    const std::size_t headBytes = std::min<std::size_t>(prefix.size(), 8);
    std::memcpy(&p.head, prefix.data(), headBytes);
    // Eight bytes need their own case because shifting a 64-bit value by 64 is undefined. Three
    // bytes give 0xFFFFFF, which covers the first three bytes in memory on a little-endian
    // machine. An empty prefix gives mask 0 and matches every path.
    p.mask = headBytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * headBytes)) - 1;
    return p;
}

}  // namespace

double Segmentation::SegmentMetrics::averageResponseTimeMS() const noexcept {
    if (urls <= 0) return 0;
    return static_cast<double>(responseTimeSumMS) / static_cast<double>(urls);
}

double Segmentation::SegmentMetrics::errorPercentage() const noexcept {
    // With 50 URLs, 3 of them 4xx and 2 of them 5xx, the result is 10.0; with no URLs it is 0
    // instead of a division by zero.
    if (urls <= 0) return 0;
    return static_cast<double>(status4xx + status5xx) * 100.0 / static_cast<double>(urls);
}

std::vector<Segmentation::SegmentMetrics> Segmentation::metrics(const URLStore& store, const RowIndex& index,
                                                                 const std::vector<Rule>& rules) {
    std::vector<SegmentMetrics> result(rules.size() + 1);
    std::vector<PreparedPrefix> prefixes;
    prefixes.reserve(rules.size());
    for (std::size_t r = 0; r < rules.size(); ++r) {
        result[r].name = rules[r].name;
        prefixes.push_back(prepare(rules[r].pathPrefix));
    }
    result.back().name = std::string(remainderName);

    const Column<std::uint32_t> pathOffsets = store.pathOffset();
    const Column<std::uint16_t> pathLengths = store.pathLength();
    const Column<std::int16_t> statuses = store.statusCode();
    const Column<URLFlags> flags = store.flags();
    const Column<std::uint32_t> responseTimes = store.responseTimeMS();
    const Column<std::int32_t> contentLengths = store.contentLength();
    const Column<std::uint8_t> blobColumn = store.blob();
    const std::uint8_t* blob = blobColumn.data();
    const std::size_t blobSize = blobColumn.size();
    const auto rows = static_cast<std::uint64_t>(store.count());
    const std::size_t ruleCount = prefixes.size();
    const PreparedPrefix* prefix = prefixes.data();

    for (const std::uint32_t id : index) {
        // Such ids are counted nowhere, not even in the remainder.
        if (id >= rows) continue;
        // The path's bytes; a pair past the blob (never one the store wrote) reads as far as
        // the blob goes.
        const std::uint32_t offset = pathOffsets[id];
        std::size_t length = 0;
        const std::uint8_t* path = blob;
        // The first eight bytes as one word; bytes past the path only ever meet zero mask bits.
        std::uint64_t word = 0;
        if (offset < blobSize) {
            path = blob + offset;
            length = std::min<std::size_t>(pathLengths[id], blobSize - offset);
            std::memcpy(&word, path, blobSize - offset >= 8 ? 8 : length);
        }

        // ruleCount is the index of the remainder entry, kept when no rule matches. The first
        // match wins, so a rule for "/" placed before "/blog/" takes all of its rows.
        std::size_t chosen = ruleCount;
        for (std::size_t r = 0; r < ruleCount; ++r) {
            const PreparedPrefix& p = prefix[r];
            // The length test also keeps the memcmp below within the path.
            if (p.length > length || (word & p.mask) != p.head) continue;
            if (p.length > 8 && std::memcmp(path + 8, p.bytes + 8, p.length - 8) != 0) continue;
            chosen = r;
            break;
        }

        SegmentMetrics& m = result[chosen];
        m.urls += 1;
        const std::int16_t status = statuses[id];
        m.status2xx += status >= 200 && status <= 299;
        m.status3xx += status >= 300 && status <= 399;
        m.status4xx += status >= 400 && status <= 499;
        // No upper bound here, while a status below 200 adds to urls but to no class.
        m.status5xx += status >= 500;
        m.noindex += flags[id].contains(URLFlags::noindex);
        m.responseTimeSumMS += responseTimes[id];
        // A negative length adds nothing, so it cannot lower the sum.
        m.contentBytes += std::max<std::int32_t>(contentLengths[id], 0);
    }
    return result;
}

}  // namespace tessel::store
