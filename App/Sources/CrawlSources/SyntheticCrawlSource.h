// The crawl source of the window's test mode: fills the window's store with generated shop rows
// (SyntheticCrawl) in batches of at most 20,000 requested records, reporting after every batch,
// without fetching anything, logging anything or using the start address.
//
// Threads: `run` builds each batch on the runner's worker; the rows reach the window's store
// only on the GUI thread (through CrawlInto::edit, the store's one owner). The worker waits
// until a batch has been copied before it builds the next, so at most one batch is queued and
// the GUI thread copies one slice of a batch per event. The pause after a batch and that wait
// both end on the stop token.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include <TesselStore/URLStore.h>

#include <CrawlSources/CrawlSource.h>

namespace pelmora {

class SyntheticCrawlSource final : public CrawlSource {
public:
    // The largest number of records requested from the generator at once.
    static constexpr std::int64_t batchSize = 20'000;
    static constexpr std::int64_t averageTextBytes = 120;
    static constexpr std::int64_t hostCount = 3;
    static constexpr const char* brandSuffix = " | Vezurodevura";

    explicit SyntheticCrawlSource(std::int64_t recordCount);

    std::string displayName() const override { return "Synthetischer Bestand"; }
    std::int64_t recordCount() const noexcept { return recordCount_; }

    // Fills `into` until it holds at least recordCount rows (a batch is never trimmed). Throws
    // CrawlCancelled when stopped before a batch while rows are still missing.
    void run(const std::string& startURL, CrawlInto& into, const CrawlCallbacks& callbacks,
             std::stop_token stop) override;

    // Appends every row of `source` to `target` with all its stored fields and link counts;
    // redirect and canonical row references are shifted by the target's former row count
    // (URLID::none stays none). Throws URLStoreCapacityError when the rows do not fit.
    static void copy(const tessel::store::URLStore& source, tessel::store::URLStore& target);

    // The row of `store` as an append record (all 46 fields, row references unchanged).
    static tessel::store::URLStore::Incoming incoming(const tessel::store::URLStore& store, tessel::store::URLID row);

    // Rows of a batch copied per GUI event.
    static constexpr std::int64_t copySliceRows = 5'000;

    // Rows first..last-1 of `source` appended to `target`, which already holds rows 0..first-1
    // of this copy at its end (references are shifted as by copy()).
    static void copyRows(const tessel::store::URLStore& source, std::int64_t first, std::int64_t last,
                         tessel::store::URLStore& target);

private:
    const std::int64_t recordCount_;
};

}  // namespace pelmora
