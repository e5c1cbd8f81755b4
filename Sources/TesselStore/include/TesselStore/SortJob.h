// SortJob: everything one sort of a row index needs, taken from the URL store on its owner's
// thread and sorted anywhere without touching the store again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "TesselStore/Column.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLStore.h"
#include "TesselStore/URLStoreSelection.h"

namespace tessel::store {

class SortJob {
public:
    // One unsigned 32-bit key per row of `rows`, in the same order.
    struct Narrow {
        std::vector<std::uint32_t> keys;
    };
    // One unsigned 64-bit key per row of `rows`, in the same order.
    struct Wide {
        std::vector<std::uint64_t> keys;
    };
    // The store's text blob and the sorted text's offset and length columns, indexed by row id,
    // as shared read-only views (the store may keep appending), and the number of 8-byte chunks
    // of the radix phase.
    struct Text {
        Column<std::uint8_t> blob;
        Column<std::uint32_t> offsets;
        Column<std::uint16_t> lengths;
        std::ptrdiff_t chunks = 2;
    };
    using Input = std::variant<Narrow, Wide, Text>;

    SortJob(Input input, std::vector<std::uint32_t> rows, bool ascending);

    const Input& input() const noexcept { return input_; }
    const std::vector<std::uint32_t>& rows() const noexcept { return rows_; }
    bool ascending() const noexcept { return ascending_; }
    std::int64_t count() const noexcept { return static_cast<std::int64_t>(rows_.size()); }

    // The rows in the requested order. Descending is the exact reverse of ascending, so equal
    // keys come in reverse input order. Does not change the job; may run on any thread.
    RowIndex run() const;

    // Orders `rows` by their texts, bytewise (unsigned bytes; a prefix first; stable for equal
    // texts): a radix phase over the first 8 x chunks bytes, then the tie runs compared from
    // there on. Throws std::invalid_argument for a negative or oversized `chunks`. Texts that
    // reach beyond the blob are read only as far as the blob goes.
    static void sortText(std::vector<std::uint32_t>& rows, std::span<const std::uint8_t> blob,
                         std::span<const std::uint32_t> offsets, std::span<const std::uint16_t> lengths,
                         std::ptrdiff_t chunks);

private:
    Input input_;
    std::vector<std::uint32_t> rows_;
    bool ascending_ = true;
};

}  // namespace tessel::store
