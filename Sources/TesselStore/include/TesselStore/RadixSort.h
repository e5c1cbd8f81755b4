// Stable least-significant-digit radix sort with 16-bit digits, carrying 32-bit row ids along.
// Used by the row sorts of the URL store and by the link and duplicate analyses.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel::store::RadixSort {

// Sorts `keys` ascending and applies the same permutation to `rows`; rows with equal keys keep
// their input order. A pass whose digit is the same for every key is skipped. Throws
// std::invalid_argument when the two arrays differ in length.
void sort(std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& rows);
void sort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& rows);

}  // namespace tessel::store::RadixSort
