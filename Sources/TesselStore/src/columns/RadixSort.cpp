/*
 * Sorts keys in ascending unsigned order and moves a parallel array of row numbers with them, 16
 * bits per pass from the least significant digit up. Each pass is stable, so the order made by
 * lower digits survives as the tie-break for higher ones, and rows with equal keys keep their
 * input order. One read counts the digits for every pass, passes that would move nothing are
 * dropped, and the rest scatter between two buffers. Both overloads share one template, which
 * picks its memory layout by key width.
 */
#include "TesselStore/RadixSort.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessel::store::RadixSort {
namespace {

constexpr std::size_t kDigits = 65'536;

template <class Key>
void radixSort(std::vector<Key>& keys, std::vector<std::uint32_t>& rows) {
    constexpr int passes = static_cast<int>(sizeof(Key) / 2);
    const std::size_t n = keys.size();
    if (rows.size() != n) {
        throw std::invalid_argument("RadixSort::sort: " + std::to_string(keys.size()) + " keys but " +
                                    std::to_string(rows.size()) + " rows");
    }
    if (n <= 1) return;
    // Counts and start positions are 32-bit, so a larger n could overflow them.
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("RadixSort::sort: too many keys");

    // The digit counts do not depend on the order of the keys, so one read fills the tables of
    // every pass.
    auto counts = std::make_unique<std::uint32_t[]>(kDigits * passes);
    for (const Key k : keys) {
        for (int p = 0; p < passes; ++p) ++counts[kDigits * p + ((k >> (16 * p)) & 0xFFFF)];
    }
    // A pass whose digit every key shares would move nothing.
    int active[passes];
    int activeCount = 0;
    for (int p = 0; p < passes; ++p) {
        // If the bucket of the first key's digit holds all n keys, every key shares that digit.
        // With 32-bit keys all below 65,536, the upper pass finds n zeros and is left out.
        if (counts[kDigits * p + ((keys[0] >> (16 * p)) & 0xFFFF)] != n) active[activeCount++] = p;
    }
    // No active pass means all keys are equal, and the input order is already the stable result.
    if (activeCount == 0) return;

    // Turns counts into the first output slot of each digit: 2, 0, 3 becomes 0, 2, 2.
    auto toStarts = [](std::uint32_t* count) {
        std::uint32_t start = 0;
        for (std::size_t d = 0; d < kDigits; ++d) {
            const std::uint32_t c = count[d];
            count[d] = start;
            start += c;
        }
    };

    if constexpr (sizeof(Key) == 4) {
        // 32-bit keys: key in the high half, row in the low half of one 64-bit element.
        auto a = std::make_unique_for_overwrite<std::uint64_t[]>(n);
        auto b = std::make_unique_for_overwrite<std::uint64_t[]>(n);
        for (std::size_t i = 0; i < n; ++i) a[i] = (std::uint64_t{keys[i]} << 32) | rows[i];
        for (int x = 0; x < activeCount; ++x) {
            const int p = active[x];
            std::uint32_t* count = counts.get() + kDigits * p;
            toStarts(count);
            const unsigned shift = 32u + 16u * static_cast<unsigned>(p);
            const std::uint64_t* in = a.get();
            std::uint64_t* out = b.get();
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t e = in[i];
                // The slot advances after each write, so elements with the same digit land in the
                // order they were read.
                out[count[(e >> shift) & 0xFFFF]++] = e;
            }
            // After the swap `a` holds the newest order, whatever the number of passes.
            std::swap(a, b);
        }
        for (std::size_t i = 0; i < n; ++i) {
            keys[i] = static_cast<std::uint32_t>(a[i] >> 32);
            rows[i] = static_cast<std::uint32_t>(a[i]);
        }
    } else {
        // 64-bit keys: two arrays ping-pong between the caller's vectors and scratch buffers.
        auto scratchKeys = std::make_unique_for_overwrite<Key[]>(n);
        auto scratchRows = std::make_unique_for_overwrite<std::uint32_t[]>(n);
        Key* inK = keys.data();
        std::uint32_t* inR = rows.data();
        Key* outK = scratchKeys.get();
        std::uint32_t* outR = scratchRows.get();
        for (int x = 0; x < activeCount; ++x) {
            const int p = active[x];
            std::uint32_t* count = counts.get() + kDigits * p;
            toStarts(count);
            const unsigned shift = 16u * static_cast<unsigned>(p);
            for (std::size_t i = 0; i < n; ++i) {
                const Key k = inK[i];
                const std::uint32_t at = count[(k >> shift) & 0xFFFF]++;
                outK[at] = k;
                outR[at] = inR[i];
            }
            std::swap(inK, outK);
            std::swap(inR, outR);
        }
        // An odd number of passes ends in the scratch buffers and must be copied back; an even
        // number ends in the caller's vectors.
        if (inK != keys.data()) {
            std::memcpy(keys.data(), inK, n * sizeof(Key));
            std::memcpy(rows.data(), inR, n * sizeof(std::uint32_t));
        }
    }
}

}  // namespace

void sort(std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& rows) { radixSort(keys, rows); }
void sort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& rows) { radixSort(keys, rows); }

}  // namespace tessel::store::RadixSort
