#include "TesselStore/SortJob.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "TesselStore/RadixSort.h"

namespace tessel::store {
namespace {

struct TextRef {
    const std::uint8_t* bytes;
    std::size_t length;
};

// Bytes `at` ..< `at` + 8 of a text, the first in the most significant position; bytes at or
// beyond the text's end count as 0.
inline std::uint64_t chunkKey(TextRef t, std::size_t at) noexcept {
    if (t.length >= at + 8) {
        std::uint64_t v;
        std::memcpy(&v, t.bytes + at, 8);
        return __builtin_bswap64(v);
    }
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        v <<= 8;
        if (at + k < t.length) v |= t.bytes[at + k];
    }
    return v;
}

// Stable sort of a tie run by its texts from byte `from` on: at the first differing byte the
// smaller comes first, and when the shorter text runs out first it comes first.
//
// Large runs are ordered a digit at a time, most significant first: by the zero-padded 8-byte
// key at `from` (an order of those keys never contradicts the byte comparison: at the first
// differing key byte either both texts have real bytes, or the text that ended is shorter and
// everything before agreed), then every group of equal keys from `from` + 8 on. Small groups
// are compared directly.
template <class TextOf>
void sortTail(std::uint32_t* rows, std::size_t count, std::size_t from, const TextOf& text) {
    struct Range {
        std::uint32_t* rows;
        std::size_t count;
        std::size_t from;
    };
    constexpr std::size_t kCompareBelow = 24;
    constexpr std::size_t kRadixFrom = 1u << 16;
    std::vector<Range> pending{{rows, count, from}};
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> ids;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        bool longer = false;
        for (std::size_t k = 0; k < r.count && !longer; ++k) longer = text(r.rows[k]).length > r.from;
        if (r.count < kCompareBelow || !longer) {
            std::stable_sort(r.rows, r.rows + r.count, [&](std::uint32_t a, std::uint32_t b) noexcept {
                const TextRef ta = text(a);
                const TextRef tb = text(b);
                const std::size_t shorter = std::min(ta.length, tb.length);
                for (std::size_t k = r.from; k < shorter; ++k) {
                    if (ta.bytes[k] != tb.bytes[k]) return ta.bytes[k] < tb.bytes[k];
                }
                return ta.length < tb.length;
            });
            continue;
        }
        keys.resize(r.count);
        if (r.count >= kRadixFrom) {
            ids.assign(r.rows, r.rows + r.count);
            for (std::size_t k = 0; k < r.count; ++k) keys[k] = chunkKey(text(ids[k]), r.from);
            RadixSort::sort(keys, ids);
            std::copy(ids.begin(), ids.end(), r.rows);
        } else {
            pairs.resize(r.count);
            for (std::size_t k = 0; k < r.count; ++k) pairs[k] = {chunkKey(text(r.rows[k]), r.from), r.rows[k]};
            std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t k = 0; k < r.count; ++k) {
                keys[k] = pairs[k].first;
                r.rows[k] = pairs[k].second;
            }
        }
        for (std::size_t a = 0; a < r.count;) {
            std::size_t b = a + 1;
            while (b < r.count && keys[b] == keys[a]) ++b;
            if (b - a >= 2) pending.push_back({r.rows + a, b - a, r.from + 8});
            a = b;
        }
    }
}

}  // namespace

SortJob::SortJob(Input input, std::vector<std::uint32_t> rows, bool ascending)
    : input_(std::move(input)), rows_(std::move(rows)), ascending_(ascending) {
    const std::size_t keyCount = std::visit(
        [&](const auto& in) -> std::size_t {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, Text>) {
                return rows_.size();
            } else {
                return in.keys.size();
            }
        },
        input_);
    if (keyCount != rows_.size()) {
        throw std::invalid_argument("SortJob: " + std::to_string(keyCount) + " keys for " +
                                    std::to_string(rows_.size()) + " rows");
    }
}

RowIndex SortJob::run() const {
    if (rows_.size() < 2) return RowIndex(rows_);
    std::vector<std::uint32_t> rows = rows_;
    std::visit(
        [&](const auto& in) {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, Text>) {
                sortText(rows, in.blob.span(), in.offsets.span(), in.lengths.span(), in.chunks);
            } else {
                auto keys = in.keys;
                RadixSort::sort(keys, rows);
            }
        },
        input_);
    if (!ascending_) std::reverse(rows.begin(), rows.end());
    return RowIndex(std::move(rows));
}

void SortJob::sortText(std::vector<std::uint32_t>& rows, std::span<const std::uint8_t> blob,
                       std::span<const std::uint32_t> offsets, std::span<const std::uint16_t> lengths,
                       std::ptrdiff_t chunks) {
    if (chunks < 0 || chunks > std::numeric_limits<std::ptrdiff_t>::max() / 8) {
        throw std::invalid_argument("SortJob::sortText: chunk count " + std::to_string(chunks) + " out of range");
    }
    const std::size_t columnRows = std::min(offsets.size(), lengths.size());
    for (const std::uint32_t r : rows) {
        if (r >= columnRows) {
            throw std::out_of_range("SortJob::sortText: row " + std::to_string(r) + " beyond the text columns (" +
                                    std::to_string(columnRows) + " rows)");
        }
    }
    const std::size_t n = rows.size();
    if (n < 2) return;

    // A pair that reaches past the blob is read only as far as the blob goes.
    auto text = [&](std::uint32_t r) noexcept -> TextRef {
        const std::size_t off = offsets[r];
        if (off >= blob.size()) return {blob.data(), 0};
        return {blob.data() + off, std::min<std::size_t>(lengths[r], blob.size() - off)};
    };

    const std::size_t prefix = static_cast<std::size_t>(chunks) * 8;

    // Radix phase: the last chunk first, so the stable passes leave the rows ordered by their
    // first `prefix` bytes (shorter texts padded with zero bytes).
    if (chunks > 0) {
        std::vector<std::uint64_t> keys(n);
        for (std::ptrdiff_t c = chunks - 1; c >= 0; --c) {
            const std::size_t at = static_cast<std::size_t>(c) * 8;
            for (std::size_t i = 0; i < n; ++i) keys[i] = chunkKey(text(rows[i]), at);
            RadixSort::sort(keys, rows);
        }
    }

    // Tie runs: neighbours with the same first min(prefix, length) bytes and the same
    // min(prefix, length). Only runs holding a text longer than the prefix need more work.
    auto sameHead = [&](std::uint32_t a, std::uint32_t b) noexcept {
        const TextRef ta = text(a);
        const TextRef tb = text(b);
        const std::size_t ma = std::min(prefix, ta.length);
        const std::size_t mb = std::min(prefix, tb.length);
        return ma == mb && (ma == 0 || std::memcmp(ta.bytes, tb.bytes, ma) == 0);
    };

    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i + 1;
        bool longer = text(rows[i]).length > prefix;
        // Without a radix phase every row belongs to one run.
        while (j < n && (chunks == 0 || sameHead(rows[i], rows[j]))) {
            longer = longer || text(rows[j]).length > prefix;
            ++j;
        }
        if (j - i >= 2 && longer) sortTail(rows.data() + i, j - i, prefix, text);
        i = j;
    }
}

}  // namespace tessel::store
