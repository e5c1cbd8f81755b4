// TextColumns: byte-level work over one text column of the URL store, given as its two per-row
// arrays (u32 blob offsets, u16 byte lengths). The bytes are compared in place in the store's
// blob: no text is built per row, so a pass over a million rows allocates only its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

namespace tessel::exporting::TextColumns {

// Runs of at least two adjacent rows of `sorted` whose texts are byte-equal and not empty, in
// index order; each run lists its row ids in index order. Equal texts that are not adjacent
// form separate runs (callers sort by the column first). No case folding, trimming or
// normalisation.
std::vector<std::vector<store::URLID>> runsOfEqualNonEmptyText(const store::URLStore& store,
                                                               const store::RowIndex& sorted,
                                                               std::span<const std::uint32_t> offsets,
                                                               std::span<const std::uint16_t> lengths);

// Groups of at least two rows of `index` whose texts are byte-equal and not empty: each group
// lists its row ids in index order, the groups in no particular order. Found by a radix sort
// of the texts' hashes, so the texts are read once in index order and again only where hashes
// meet; the same groups as the runs of a bytewise sort by the column, without the sort.
std::vector<std::vector<store::URLID>> groupsOfEqualNonEmptyText(const store::URLStore& store,
                                                                 const store::RowIndex& index,
                                                                 std::span<const std::uint32_t> offsets,
                                                                 std::span<const std::uint16_t> lengths);

// Whether row A's text in one column equals row B's text in another (or the same) column,
// byte for byte; two empty texts are equal.
bool bytesEqual(const store::URLStore& store, std::span<const std::uint32_t> offsetsA,
                std::span<const std::uint16_t> lengthsA, store::URLID rowA, std::span<const std::uint32_t> offsetsB,
                std::span<const std::uint16_t> lengthsB, store::URLID rowB);

// For each prefix length k of the target path, the first row of `index` whose stored path is
// exactly the target's first k bytes; no value where none is. The scan ends as soon as every
// prefix is resolved and looks only at rows whose path length equals a wanted length. A
// length beyond the target matches nothing.
std::vector<std::optional<store::URLID>> findRowsMatchingPathPrefixes(const store::URLStore& store,
                                                                      const store::RowIndex& index,
                                                                      std::string_view targetPathUTF8,
                                                                      std::span<const std::size_t> prefixByteLengths);

}  // namespace tessel::exporting::TextColumns
