/*
 * Sorts 32-bit or 64-bit keys in ascending order and carries a row number along with each key.
 * Both overloads share one template, a radix sort that takes 16-bit digits from the lowest up. One
 * read counts the digits for every pass; each pass then scatters keys and rows into scratch
 * vectors and swaps them back. Passes are stable, so rows with equal keys keep the order they came
 * in.
 */
#include "TesselStore/RadixSort.h"

#include <cstddef>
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
    // Counts and slot positions are 32-bit, so a larger n would overflow them.
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("RadixSort::sort: too many keys");

    // The digit counts do not depend on the order of the keys, so one read fills the tables of
    // every pass.
    auto counts = std::make_unique<std::uint32_t[]>(kDigits * passes);
    for (const Key k : keys) {
        for (int p = 0; p < passes; ++p) ++counts[kDigits * p + ((k >> (16 * p)) & 0xFFFF)];
    }

    std::vector<Key> scratchKeys;
    std::vector<std::uint32_t> scratchRows;
    for (int p = 0; p < passes; ++p) {
        std::uint32_t* count = counts.get() + kDigits * p;
        const unsigned shift = 16u * static_cast<unsigned>(p);
        // Every key shares this digit: the pass would move nothing.
        if (count[(keys[0] >> shift) & 0xFFFF] == n) continue;
        if (scratchKeys.size() != n) {
            scratchKeys.resize(n);
            scratchRows.resize(n);
        }
        std::uint32_t start = 0;
        // Turns counts into first slots: counts 2, 0, 3 become 0, 2, 2.
        for (std::size_t d = 0; d < kDigits; ++d) {
            const std::uint32_t c = count[d];
            count[d] = start;
            start += c;
        }
        const Key* inKeys = keys.data();
        const std::uint32_t* inRows = rows.data();
        Key* outKeys = scratchKeys.data();
        std::uint32_t* outRows = scratchRows.data();
        for (std::size_t i = 0; i < n; ++i) {
            const Key k = inKeys[i];
            // Reading forward and advancing the slot keeps equal digits in arrival order, which
            // preserves the order set by lower digits.
            const std::uint32_t at = count[(k >> shift) & 0xFFFF]++;
            outKeys[at] = k;
            outRows[at] = inRows[i];
        }
        // After the swap the caller's vectors hold the result, however many passes were skipped.
        keys.swap(scratchKeys);
        rows.swap(scratchRows);
    }
}

}  // namespace

void sort(std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& rows) { radixSort(keys, rows); }
void sort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& rows) { radixSort(keys, rows); }

}  // namespace tessel::store::RadixSort
