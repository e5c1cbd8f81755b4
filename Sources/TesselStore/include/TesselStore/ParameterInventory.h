// ParameterInventory: every query parameter of a set of rows, how often it occurs, with how
// many distinct values, and whether changing its value changes the page content, judged by
// the content fingerprints of URLs that differ only in that value (the result of
// ParameterInventory::build).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace tessel::store {

class RowIndex;
class URLStore;

struct ParameterInventoryOptions {
    std::int64_t hammingThreshold = 0;  // differing fingerprint bits still counted as the same content
    double contentChangeRatio = 0;      // share of differing comparisons from which a parameter changes content

    ParameterInventoryOptions(std::int64_t hammingThreshold, double contentChangeRatio)
        : hammingThreshold(hammingThreshold), contentChangeRatio(contentChangeRatio) {}
};

struct ParameterInventory {
    struct Parameter {
        std::string name;                  // as written (no percent-decoding, case kept)
        std::int64_t occurrences = 0;      // name=value pairs with this name over all rows
        std::int64_t distinctValues = 0;   // different values seen
        std::int64_t comparisons = 0;      // content comparisons made
        std::int64_t differingContent = 0; // comparisons whose fingerprints differed beyond the threshold
        bool changesContent = false;

        // No pair of comparable URLs was found, so changesContent says nothing.
        bool isUndecided() const noexcept { return comparisons == 0; }
        // At least 50 occurrences, at least 90 % of them with a value of their own.
        bool looksUnbounded() const noexcept { return occurrences >= 50 && distinctValues * 10 >= occurrences * 9; }

        friend bool operator==(const Parameter&, const Parameter&) = default;
    };

    using Options = ParameterInventoryOptions;

    // The inventory of the given rows of `store`; ids that are no row of it are passed over.
    // Only reads the store.
    static ParameterInventory build(const URLStore& store, const RowIndex& rows, const Options& options);

    // Most occurrences first, equal occurrences by name (byte order).
    std::vector<Parameter> parameters;
    // Rows with at least one parameter that has a name.
    std::int64_t urlsWithQuery = 0;

    // The first parameter whose name equals `name`.
    std::optional<Parameter> parameter(std::string_view name) const;
};

}  // namespace tessel::store
