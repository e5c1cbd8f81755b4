#include "TesselExport/TextColumns.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <TesselCore/Prefetch.h>
#include <TesselStore/RadixSort.h>

namespace tessel::exporting::TextColumns {

using store::URLID;

namespace {

// One text column over the blob, with every read checked against the arrays and the blob, so
// a row or pair outside them reads as the empty text instead of past the end.
class TextView {
public:
    TextView(std::span<const std::uint8_t> blob, std::span<const std::uint32_t> offsets,
             std::span<const std::uint16_t> lengths) noexcept
        : blob_(blob), offsets_(offsets), lengths_(lengths) {}

    std::string_view at(std::uint32_t row) const noexcept {
        if (row >= offsets_.size() || row >= lengths_.size()) return {};
        const std::uint64_t offset = offsets_[row];
        const std::uint64_t length = lengths_[row];
        if (offset > blob_.size() || length > blob_.size() - offset) return {};
        return {reinterpret_cast<const char*>(blob_.data()) + offset, static_cast<std::size_t>(length)};
    }
    // Asks for a row's place in the arrays, or for its first bytes through the place (then
    // best asked for a few rows earlier).
    void prefetchPlace(std::uint32_t row) const noexcept {
        if (row < offsets_.size() && row < lengths_.size()) {
            core::prefetch(&offsets_[row]);
            core::prefetch(&lengths_[row]);
        }
    }
    void prefetchBytes(std::uint32_t row) const noexcept {
        if (row < offsets_.size() && offsets_[row] < blob_.size()) core::prefetch(blob_.data() + offsets_[row]);
    }

private:
    std::span<const std::uint8_t> blob_;
    std::span<const std::uint32_t> offsets_;
    std::span<const std::uint16_t> lengths_;
};

}  // namespace

std::vector<std::vector<URLID>> runsOfEqualNonEmptyText(const store::URLStore& store, const store::RowIndex& sorted,
                                                        std::span<const std::uint32_t> offsets,
                                                        std::span<const std::uint16_t> lengths) {
    std::vector<std::vector<URLID>> runs;
    const std::span<const std::uint32_t> ids = sorted.span();
    if (ids.size() < 2) return runs;
    const store::Column<std::uint8_t> blob = store.blob();  // keeps the bytes alive for the pass
    const TextView texts(blob.span(), offsets, lengths);
    std::size_t i = 0;
    while (i < ids.size()) {
        const std::string_view first = texts.at(ids[i]);
        std::size_t j = i + 1;
        while (j < ids.size() && texts.at(ids[j]) == first) ++j;
        if (j - i >= 2 && !first.empty()) {
            std::vector<URLID>& run = runs.emplace_back();
            run.reserve(j - i);
            for (std::size_t k = i; k < j; ++k) run.push_back(URLID{ids[k]});
        }
        i = j;
    }
    return runs;
}

std::vector<std::vector<URLID>> groupsOfEqualNonEmptyText(const store::URLStore& store, const store::RowIndex& index,
                                                          std::span<const std::uint32_t> offsets,
                                                          std::span<const std::uint16_t> lengths) {
    std::vector<std::vector<URLID>> groups;
    const std::span<const std::uint32_t> ids = index.span();
    if (ids.size() < 2) return groups;
    const store::Column<std::uint8_t> blob = store.blob();  // keeps the bytes alive for the pass
    const TextView texts(blob.span(), offsets, lengths);
    // Per non-empty text its hash with its index position; the stable sort keeps equal hashes
    // in index order.
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> positions;
    keys.reserve(ids.size());
    positions.reserve(ids.size());
    // The texts lie in the blob in row order but between the other columns' texts: one miss
    // per row past the caches, asked for a few rows ahead.
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i + ahead < ids.size()) texts.prefetchBytes(ids[i + ahead]);
        const std::string_view text = texts.at(ids[i]);
        if (text.empty()) continue;
        keys.push_back(static_cast<std::uint32_t>(std::hash<std::string_view>{}(text)));
        positions.push_back(static_cast<std::uint32_t>(i));
    }
    store::RadixSort::sort(keys, positions);
    const auto textAt = [&](std::uint32_t position) { return texts.at(ids[position]); };
    // The members of runs of equal hashes, the texts compared: rows anywhere in the store, their
    // places and bytes asked for ahead along this list.
    std::vector<std::uint32_t> compared;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        if (j - i >= 2) compared.insert(compared.end(), positions.begin() + static_cast<std::ptrdiff_t>(i),
                                        positions.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    std::size_t reached = 0;  // in `compared`: the members of the runs before the current one
    const auto askAhead = [&](std::size_t members) {
        for (const std::size_t end = reached + members; reached < end; ++reached) {
            if (reached + 2 * ahead < compared.size()) texts.prefetchPlace(ids[compared[reached + 2 * ahead]]);
            if (reached + ahead < compared.size()) texts.prefetchBytes(ids[compared[reached + ahead]]);
        }
    };
    const auto addGroup = [&](std::span<const std::uint32_t> run) {
        std::vector<URLID>& group = groups.emplace_back();
        group.reserve(run.size());
        for (const std::uint32_t position : run) group.push_back(URLID{ids[position]});
    };
    std::size_t i = 0;
    while (i < keys.size()) {
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        if (j - i >= 2) {
            askAhead(j - i);
            const std::span<std::uint32_t> run(positions.data() + i, j - i);
            const std::string_view first = textAt(run.front());
            if (std::all_of(run.begin() + 1, run.end(), [&](std::uint32_t p) { return textAt(p) == first; })) {
                addGroup(run);
            } else {
                // Different texts under one hash: ordered by their bytes, equal ones adjacent
                // and still in index order.
                std::stable_sort(run.begin(), run.end(),
                                 [&](std::uint32_t a, std::uint32_t b) { return textAt(a) < textAt(b); });
                std::size_t k = 0;
                while (k < run.size()) {
                    std::size_t l = k + 1;
                    while (l < run.size() && textAt(run[l]) == textAt(run[k])) ++l;
                    if (l - k >= 2) addGroup(run.subspan(k, l - k));
                    k = l;
                }
            }
        }
        i = j;
    }
    return groups;
}

bool bytesEqual(const store::URLStore& store, std::span<const std::uint32_t> offsetsA,
                std::span<const std::uint16_t> lengthsA, URLID rowA, std::span<const std::uint32_t> offsetsB,
                std::span<const std::uint16_t> lengthsB, URLID rowB) {
    const store::Column<std::uint8_t> blob = store.blob();
    return TextView(blob.span(), offsetsA, lengthsA).at(rowA.rawValue) ==
           TextView(blob.span(), offsetsB, lengthsB).at(rowB.rawValue);
}

std::vector<std::optional<URLID>> findRowsMatchingPathPrefixes(const store::URLStore& store,
                                                               const store::RowIndex& index,
                                                               std::string_view targetPathUTF8,
                                                               std::span<const std::size_t> prefixByteLengths) {
    std::vector<std::optional<URLID>> results(prefixByteLengths.size());
    std::size_t unresolved = 0;
    for (std::size_t k = 0; k < prefixByteLengths.size(); ++k) {
        if (prefixByteLengths[k] <= targetPathUTF8.size()) ++unresolved;
    }
    if (unresolved == 0) return results;
    const store::Column<std::uint8_t> blob = store.blob();
    const store::Column<std::uint32_t> offsets = store.pathOffset();
    const store::Column<std::uint16_t> lengths = store.pathLength();
    const TextView paths(blob.span(), offsets.span(), lengths.span());
    for (const std::uint32_t row : index) {
        if (row >= lengths.size()) continue;
        const std::size_t length = lengths[row];
        if (length == 0) continue;
        std::string_view path;  // read only when some prefix wants this length
        for (std::size_t k = 0; k < prefixByteLengths.size(); ++k) {
            if (results[k] || prefixByteLengths[k] != length || length > targetPathUTF8.size()) continue;
            if (path.empty()) path = paths.at(row);
            if (path.size() == length && std::memcmp(path.data(), targetPathUTF8.data(), length) == 0) {
                results[k] = URLID{row};
                --unresolved;
            }
        }
        if (unresolved == 0) break;
    }
    return results;
}

}  // namespace tessel::exporting::TextColumns
