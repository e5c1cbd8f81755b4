// The rows whose non-empty meta-keywords text equals another row's byte for byte, over the
// whole store. Whether a row is a duplicate depends on every other row, never on the rows a
// caller asks about, so the sidebar's count, the grid's filter and the inspector's single row
// all read this one membership. Sorting the store's keywords is the costly part, so a window
// keeps the answer per data set (storeGeneration) and row count and recomputes only when
// either changed.
//
// GUI thread only, like the stores it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <TesselStore/URLStore.h>

namespace pelmora {

class DuplicateKeywordRows {
public:
    // One entry per row of `store`: true for a duplicate.
    static std::vector<bool> compute(const tessel::store::URLStore& store);

    // The membership for `store`, which must be the data set `storeGeneration` names; computed
    // on the first call for a (generation, row count) pair and kept until the next one.
    const std::vector<bool>& members(const tessel::store::URLStore& store, std::int64_t storeGeneration);

private:
    // (generation, row count), and the store object as well: a test or a caller that swaps the
    // store without raising the generation must not read another store's answer.
    struct Key {
        std::int64_t generation;
        std::int64_t rows;
        const tessel::store::URLStore* store;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::optional<Key> key_;
    std::vector<bool> members_;
};

}  // namespace pelmora
