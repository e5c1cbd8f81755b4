// German labels of the store's built-in row filters: the filter title above the grid and the
// status text of a new selection. Numbers plain, ungrouped; ranges with the en dash.
#pragma once

#include <string>

#include <TesselStore/URLStoreSelection.h>

namespace pelmora {

class SliceText {
public:
    SliceText() = delete;

    static std::string label(const tessel::store::URLStore::Filter& filter);
};

}  // namespace pelmora
