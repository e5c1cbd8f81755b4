// StructureReport: the link and redirect structure and the near-duplicate content of a set of
// rows: click-depth histogram, orphan pages, dead ends, redirect chains and clusters of pages
// whose content fingerprints lie within a small Hamming distance. Built by
// StructureReport::build; RedirectChain::follow and DuplicateClusterReport::build give the
// single chain and the clusters alone. All three only read the store and throw nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TesselStore/RedirectChain.h"
#include "TesselStore/RowIndex.h"
#include "TesselStore/URLTypes.h"

namespace tessel::store {

class URLStore;

// The numbers the analyses run with; out-of-range numbers are clamped, never refused.
// Every caller in the application passes 20, 2, 3 and 512.
struct StructureReportOptions {
    std::int64_t maxHops;           // at least 1: hops followed per chain
    std::int64_t minChainHops;      // at least 1: hops a chain needs to be listed (cycles always are)
    std::int64_t hammingThreshold;  // at least 0: differing bits that still count as near-duplicate
    std::int64_t maxBucketSize;     // at least 2: larger fingerprint buckets are not compared

    StructureReportOptions(std::int64_t maxHops, std::int64_t minChainHops, std::int64_t hammingThreshold,
            std::int64_t maxBucketSize) noexcept;

    friend bool operator==(const StructureReportOptions&, const StructureReportOptions&) = default;
};

struct StructureReport {
    using Options = StructureReportOptions;

    using RedirectChain = store::RedirectChain;

    // Rows whose fingerprints are near one another (transitively).
    struct DuplicateCluster {
        std::uint64_t simhash = 0;   // fingerprint of the smallest member
        std::vector<URLID> members;  // at least two rows, ascending

        std::int64_t count() const noexcept { return static_cast<std::int64_t>(members.size()); }

        friend bool operator==(const DuplicateCluster&, const DuplicateCluster&) = default;
    };

    // The report over the given rows of `store`; ids that are no row of it are passed over.
    static StructureReport build(const URLStore& store, const RowIndex& rows, const Options& options);

    std::vector<std::int64_t> depthHistogram;  // entry d: rows at click depth d; trailing zeros cut, at least one entry
    RowIndex orphans;                          // 0 inlinks and a depth other than 0, in input order
    RowIndex deadEnds;                         // 0 outlinks, in input order
    std::int64_t redirectCount = 0;            // rows with a redirect target
    std::vector<RedirectChain> chains;         // the chains kept, in input order of their starts
    std::int64_t cycleCount = 0;               // chains ending in a cycle
    std::int64_t longestChain = 0;             // most hops over every chain followed, kept or not
    std::vector<DuplicateCluster> duplicateClusters;  // larger first, then by smallest member
    std::int64_t truncatedBuckets = 0;         // fingerprint buckets too large to compare
};

// The near-duplicate clusters alone, with every member of every cluster as one ascending index.
struct DuplicateClusterReport {
    static DuplicateClusterReport build(const URLStore& store, const RowIndex& rows,
                                        const StructureReport::Options& options);

    std::vector<StructureReport::DuplicateCluster> clusters;
    std::int64_t truncatedBuckets = 0;
    RowIndex rows;
};

}  // namespace tessel::store
