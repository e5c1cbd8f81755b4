// Sort jobs run on other threads while the store's owner keeps appending and changing rows.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "TesselStore/RowIndex.h"
#include "TesselStore/SortJob.h"
#include "TesselStore/URLStore.h"
#include "TesselStore/URLStoreSelection.h"

namespace tessel::store {
namespace {

// The expected orders are taken before another thread exists, so a job that reads rows or values
// written later shows up as a mismatch.
TEST(SortConcurrencyTest, JobsRunWhileTheStoreGrows) {
    URLStore store;
    for (int i = 0; i < 2000; ++i) {
        URLStore::Incoming r;
        // 7919 shares no factor with 2000, so the 2000 paths are distinct and their order has no
        // ties.
        r.path = "/p/" + std::to_string((i * 7919) % 2000);
        r.title = std::to_string(i % 13);
        // Each time occurs twice, at i and i + 1000, so the descending sort must also put i + 1000
        // first.
        r.responseTimeMS = static_cast<std::uint32_t>((i * 31) % 1000);
        store.append(r);
    }
    const RowIndex all = RowIndex::identityUpTo(store.count());
    const RowIndex expectedURL = store.sorted(all, URLStore::SortColumn::url, true);
    const RowIndex expectedTime = store.sorted(all, URLStore::SortColumn::responseTime, false);

    std::vector<std::future<RowIndex>> urlSorts;
    std::vector<std::future<RowIndex>> timeSorts;
    for (int k = 0; k < 4; ++k) {
        urlSorts.push_back(sortedDetached(store, all, URLStore::SortColumn::url, true));
        timeSorts.push_back(sortedDetached(store, all, URLStore::SortColumn::responseTime, false));
    }
    // `all` still ends at row 1999, so no appended row may appear in a result.
    for (int i = 0; i < 3000; ++i) {
        URLStore::Incoming r;
        r.path = "/neu/" + std::to_string(i);
        r.title = "neu";
        const URLID id = store.append(r);
        store.setLinkCounts(id, 1, 2);
        // Row i exists by now, and for i below 2000 it is one of the rows being sorted.
        store.setRedirectTarget(URLID{static_cast<std::uint32_t>(i)}, id);
    }
    for (auto& f : urlSorts) EXPECT_EQ(f.get(), expectedURL);
    for (auto& f : timeSorts) EXPECT_EQ(f.get(), expectedTime);
}

}  // namespace
}  // namespace tessel::store
