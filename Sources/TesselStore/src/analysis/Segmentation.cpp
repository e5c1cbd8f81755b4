#include "TesselStore/Segmentation.h"

#include <algorithm>
#include <cstring>

namespace tessel::store {

namespace {

// The bytes of a prefix after its first eight; most prefixes are short, so a loop beats a
// library call.
inline bool restMatches(const std::uint8_t* path, const std::uint8_t* prefix, std::size_t n) noexcept {
    if (n > 32) return std::memcmp(path, prefix, n) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (path[i] != prefix[i]) return false;
    }
    return true;
}

// Keeps the low `n` bytes of a word (n = 0 ... 8).
constexpr std::uint64_t lowBytes[9] = {
    0, 0xFF, 0xFFFF, 0xFF'FFFF, 0xFFFF'FFFF, 0xFF'FFFF'FFFF, 0xFFFF'FFFF'FFFF, 0xFF'FFFF'FFFF'FFFF, ~std::uint64_t{0}};

// The rules' prefixes prepared once: the first eight bytes of each prefix as one word with a
// mask, so that a row's first eight bytes decide every prefix of up to eight bytes by one masked
// comparison; a longer prefix compares its remaining bytes only when its head matched.
//
// Paths of a site share few distinct heads (their first eight bytes), so the outcome per head
// is kept in a small direct-mapped cache: a row then costs one look-up whatever the number of
// rules. The cache key is the head with the bytes past the path cleared, together with the
// path length up to 8: those decide every prefix of up to eight bytes.
class RuleMatcher {
public:
    explicit RuleMatcher(const std::vector<Segmentation::Rule>& rules) : count_(rules.size()) {
        for (const auto& rule : rules) {
            const std::string_view prefix = rule.pathPrefix;
            const std::size_t headBytes = std::min<std::size_t>(prefix.size(), 8);
            std::uint64_t h = 0;
            std::memcpy(&h, prefix.data(), headBytes);
            head_.push_back(h);
            mask_.push_back(lowBytes[headBytes]);
            length_.push_back(prefix.size());
            bytes_.push_back(reinterpret_cast<const std::uint8_t*>(prefix.data()));
        }
        if (count_ <= 64) cache_.assign(kCacheSlots, Entry{});
    }

    // The first rule whose prefix starts the path, or the rule count. `head` holds the path's
    // first min(length, 8) bytes, the rest of the word 0.
    std::size_t firstMatch(const std::uint8_t* path, std::size_t length, std::uint64_t head) noexcept {
        if (cache_.empty()) return scan(path, length, head);
        const auto headLength = static_cast<std::uint8_t>(std::min<std::size_t>(length, 8));
        Entry& e = cache_[static_cast<std::size_t>(((head ^ headLength) * 0x9E37'79B9'7F4A'7C15ULL) >> kCacheShift)];
        if (e.head != head || e.headLength != headLength) e = entryFor(head, headLength);
        // Prefixes longer than eight bytes whose head matched, in rule order, before the first
        // short prefix that matched.
        for (std::uint64_t longOnes = e.longCandidates; longOnes != 0; longOnes &= longOnes - 1) {
            const auto r = static_cast<std::size_t>(__builtin_ctzll(longOnes));
            if (length_[r] <= length && restMatches(path + 8, bytes_[r] + 8, length_[r] - 8)) return r;
        }
        return e.shortMatch;
    }

private:
    struct Entry {
        std::uint64_t head = 0;
        std::uint64_t longCandidates = 0;
        std::uint32_t shortMatch = 0;
        std::uint8_t headLength = 0xFF;  // no path has this: an empty slot
    };
    static constexpr std::size_t kCacheSlots = 1024;
    static constexpr int kCacheShift = 64 - 10;

    bool headMatches(std::size_t r, std::uint64_t head) const noexcept { return (head & mask_[r]) == head_[r]; }

    Entry entryFor(std::uint64_t head, std::uint8_t headLength) const noexcept {
        Entry e;
        e.head = head;
        e.headLength = headLength;
        e.shortMatch = static_cast<std::uint32_t>(count_);
        for (std::size_t r = 0; r < count_; ++r) {
            if (length_[r] <= 8) {
                if (length_[r] <= headLength && headMatches(r, head)) {
                    e.shortMatch = static_cast<std::uint32_t>(r);
                    break;
                }
            } else if (headLength == 8 && headMatches(r, head)) {
                e.longCandidates |= std::uint64_t{1} << r;
            }
        }
        return e;
    }

    // Without the cache (more rules than its entries have bits): rule by rule.
    std::size_t scan(const std::uint8_t* path, std::size_t length, std::uint64_t head) const noexcept {
        for (std::size_t r = 0; r < count_; ++r) {
            if (length_[r] > length || !headMatches(r, head)) continue;
            if (length_[r] <= 8 || restMatches(path + 8, bytes_[r] + 8, length_[r] - 8)) return r;
        }
        return count_;
    }

    std::size_t count_;
    std::vector<std::uint64_t> head_;
    std::vector<std::uint64_t> mask_;
    std::vector<std::size_t> length_;
    std::vector<const std::uint8_t*> bytes_;
    std::vector<Entry> cache_;
};

// Per segment while counting: the status classes share one array, slot 0 taking the codes
// that belong to none of the four, so each row adds to one slot without a branch.
struct Tally {
    std::int64_t status[5] = {};  // none, 2xx, 3xx, 4xx, 5xx and above; together every row
    std::int64_t noindex = 0;
    std::int64_t responseTimeSumMS = 0;
    std::int64_t contentBytes = 0;
};

constexpr std::size_t kBlockRows = 256;
constexpr std::uint32_t kNotARow = 0xFFFF'FFFF;

inline std::size_t statusSlot(std::int16_t status) noexcept {
    if (status < 200) return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(status - 200) / 100, 3) + 1;
}

}  // namespace

double Segmentation::SegmentMetrics::averageResponseTimeMS() const noexcept {
    if (urls <= 0) return 0;
    return static_cast<double>(responseTimeSumMS) / static_cast<double>(urls);
}

double Segmentation::SegmentMetrics::errorPercentage() const noexcept {
    if (urls <= 0) return 0;
    return static_cast<double>(status4xx + status5xx) * 100.0 / static_cast<double>(urls);
}

std::vector<Segmentation::SegmentMetrics> Segmentation::metrics(const URLStore& store, const RowIndex& index,
                                                                 const std::vector<Rule>& rules) {
    RuleMatcher matcher(rules);
    std::vector<Tally> tallies(rules.size() + 1);

    // The views keep the columns alive; the loop reads through plain pointers.
    const Column<std::uint32_t> pathOffsetColumn = store.pathOffset();
    const Column<std::uint16_t> pathLengthColumn = store.pathLength();
    const Column<std::int16_t> statusColumn = store.statusCode();
    const Column<URLFlags> flagColumn = store.flags();
    const Column<std::uint32_t> responseTimeColumn = store.responseTimeMS();
    const Column<std::int32_t> contentLengthColumn = store.contentLength();
    const Column<std::uint8_t> blobColumn = store.blob();
    const std::uint32_t* pathOffsets = pathOffsetColumn.data();
    const std::uint16_t* pathLengths = pathLengthColumn.data();
    const std::int16_t* statuses = statusColumn.data();
    const URLFlags* flags = flagColumn.data();
    const std::uint32_t* responseTimes = responseTimeColumn.data();
    const std::int32_t* contentLengths = contentLengthColumn.data();
    const std::uint8_t* blob = blobColumn.data();
    const std::size_t blobSize = blobColumn.size();
    const auto rows = static_cast<std::uint64_t>(store.count());

    // Rows go in blocks: first every row of a block is matched to its segment, then the block
    // is counted. Counting right after matching would make each counter update wait for a
    // path read from memory, and the processor, guessing whether consecutive updates touch the
    // same counter, would guess wrong whenever segments alternate.
    const std::uint32_t* ids = index.begin();
    const std::size_t idCount = static_cast<std::size_t>(index.count());
    std::uint32_t chosen[kBlockRows];
    for (std::size_t blockStart = 0; blockStart < idCount; blockStart += kBlockRows) {
        const std::size_t blockRows = std::min(kBlockRows, idCount - blockStart);
        const std::uint32_t* block = ids + blockStart;

        for (std::size_t k = 0; k < blockRows; ++k) {
            const std::uint32_t id = block[k];
            if (id >= rows) {
                chosen[k] = kNotARow;
                continue;
            }
            // The path's bytes; a pair past the blob (never one the store wrote) reads as far
            // as the blob goes.
            const std::uint32_t offset = pathOffsets[id];
            std::size_t length = 0;
            const std::uint8_t* path = blob;
            std::uint64_t head = 0;
            if (offset < blobSize) {
                path = blob + offset;
                length = std::min<std::size_t>(pathLengths[id], blobSize - offset);
                if (blobSize - offset >= 8) {
                    std::memcpy(&head, path, 8);  // a fixed size keeps this one load
                    head &= lowBytes[std::min<std::size_t>(length, 8)];
                } else {
                    for (std::size_t i = 0; i < length; ++i) head |= std::uint64_t{path[i]} << (8 * i);
                }
            }
            chosen[k] = static_cast<std::uint32_t>(matcher.firstMatch(path, length, head));
        }

        for (std::size_t k = 0; k < blockRows; ++k) {
            if (chosen[k] == kNotARow) continue;
            const std::uint32_t id = block[k];
            Tally& t = tallies[chosen[k]];
            t.status[statusSlot(statuses[id])] += 1;
            t.noindex += flags[id].contains(URLFlags::noindex);
            t.responseTimeSumMS += responseTimes[id];
            t.contentBytes += std::max<std::int32_t>(contentLengths[id], 0);
        }
    }

    std::vector<SegmentMetrics> result(tallies.size());
    for (std::size_t r = 0; r < tallies.size(); ++r) {
        SegmentMetrics& m = result[r];
        const Tally& t = tallies[r];
        m.name = r < rules.size() ? rules[r].name : std::string(remainderName);
        m.urls = t.status[0] + t.status[1] + t.status[2] + t.status[3] + t.status[4];
        m.status2xx = t.status[1];
        m.status3xx = t.status[2];
        m.status4xx = t.status[3];
        m.status5xx = t.status[4];
        m.noindex = t.noindex;
        m.responseTimeSumMS = t.responseTimeSumMS;
        m.contentBytes = t.contentBytes;
    }
    return result;
}

}  // namespace tessel::store
