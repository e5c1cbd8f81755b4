/*
 * Checks that the report catalogue is built once when eight threads ask for it at the same moment.
 * Each thread records the address and size it saw, and the main thread compares them after the
 * joins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TesselExport/ReportCatalog.h"

namespace tessel::exporting {
namespace {

// Threads released together all make the first access; each must see the one complete list.
TEST(ReportCatalogConcurrency, FirstAccessFromManyThreadsBuildsOneList) {
    std::atomic<bool> go{false};
    std::vector<const std::vector<AnyNamedReport>*> seen(8, nullptr);
    std::vector<std::size_t> sizes(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            const auto& all = ReportCatalog::all();
            seen[i] = &all;
            sizes[i] = all.size();
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(sizes[i], ReportCatalog::count);
    }
    // A lookup by id must lead into that same list, where green-hosting is expected as the last
    // entry.
    EXPECT_EQ(ReportCatalog::report("green-hosting"), &seen[0]->back());
}

}  // namespace
}  // namespace tessel::exporting
