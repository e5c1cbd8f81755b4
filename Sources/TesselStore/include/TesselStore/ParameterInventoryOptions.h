// The numbers a ParameterInventory is built with, apart from the inventory so that URLStore.h
// can name them without the whole analysis.
#pragma once

#include <cstdint>

namespace tessel::store {

struct ParameterInventoryOptions {
    std::int64_t hammingThreshold = 0;  // differing fingerprint bits still counted as the same content
    double contentChangeRatio = 0;      // share of differing comparisons from which a parameter changes content

    ParameterInventoryOptions(std::int64_t hammingThreshold, double contentChangeRatio)
        : hammingThreshold(hammingThreshold), contentChangeRatio(contentChangeRatio) {}
};

}  // namespace tessel::store
