// Rows with reading and transfer figures, for the benchmarks of the reports that read them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TesselFixtures/SyntheticCrawl.h"
#include "TesselStore/URLStore.h"
#include "common/BenchSupport.h"

namespace tessel::bench {

// The synthetic shop crawl carries no reading or transfer figures, so these rows have spread
// values for them: the readability, text ratio and carbon reports each list a good share.
inline std::shared_ptr<store::URLStore> figuresStore(std::int64_t rows) {
    auto store = std::make_shared<store::URLStore>();
    store->reserve(rows, 64);
    Random values{0xC0FFEE};
    for (std::int64_t i = 0; i < rows; ++i) {
        store::URLStore::Incoming row;
        row.host = fixtures::SyntheticCrawl::hostName(i % 3);
        row.path = "/seite/" + std::to_string(i);
        row.statusCode = 200;
        row.flags = i % 10 == 0 ? store::URLFlags{} : store::URLFlags::isHTML;
        row.language = i % 2 ? "de" : "en";
        row.wordCount = 50 + values.below(2000);
        row.sentenceCount = 1 + values.below(100);
        row.syllableCount = row.wordCount + values.below(row.wordCount * 2);
        row.contentLength = static_cast<std::int32_t>(1'000 + values.below(200'000));
        row.textBytes = values.below(static_cast<std::uint32_t>(row.contentLength));
        row.transferredBytes = static_cast<std::int32_t>(values.below(6'000'000));
        store->append(row);
    }
    return store;
}

}  // namespace tessel::bench
