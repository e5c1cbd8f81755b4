// The pagination cache: the audit's findings grouped by row (audit order, the later of two
// rows with one URL), the load's pause through the timer seam, cancellation, and a reset that
// abandons a pending load so an old crawl's findings never reach the new one.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include <Common/ManualTaskTimer.h>
#include <DataGrid/PaginationCache.h>
#include "TesselEngine/PaginationFindings.h"

using pelmora::ManualTaskTimer;
using pelmora::PaginationCache;
using tessel::parse::PaginationFinding;
using tessel::parse::PaginationFindingKind;
using tessel::store::RowIndex;
using tessel::store::URLFlags;
using tessel::store::URLStore;

namespace {

struct Page {
    std::string path;
    std::int16_t status = 200;
    std::string next;  // absolute, or empty
    std::string prev;
};

std::string url(const std::string& path) { return "https://example.org" + path; }

std::shared_ptr<URLStore> storeOf(const std::vector<Page>& pages) {
    auto store = std::make_shared<URLStore>();
    for (const Page& page : pages) {
        URLStore::Incoming r;
        r.host = "example.org";
        r.path = page.path;
        r.statusCode = page.status;
        r.flags = URLFlags::isHTML;
        r.nextURL = page.next;
        r.prevURL = page.prev;
        store->append(r);
    }
    return store;
}

// Rows: 0 "/list" points prev at itself and next at a 404; 1 is that 404; 2 and 3 share one
// URL whose next link leads nowhere; 4 has no pagination.
std::shared_ptr<URLStore> paginatedStore() {
    return storeOf({
        {"/list", 200, url("/gone"), url("/list")},
        {"/gone", 404, "", ""},
        {"/dup", 200, url("/nowhere"), ""},
        {"/dup", 200, url("/nowhere"), ""},
        {"/plain", 200, "", ""},
    });
}

std::shared_ptr<URLStore> unpaginatedStore() { return storeOf({{"/", 200, "", ""}, {"/a", 200, "", ""}}); }

RowIndex allRows(const URLStore& store) { return RowIndex::identityUpTo(store.count()); }

std::vector<PaginationFinding> auditFor(const URLStore& store, const std::string& page) {
    std::vector<PaginationFinding> out;
    for (const auto& finding : tessel::engine::paginationFindings(store, allRows(store))) {
        if (finding.url == page) out.push_back(finding);
    }
    return out;
}

struct Loader {
    explicit Loader(PaginationCache& cache) : cache(cache) {}
    void load(std::shared_ptr<const URLStore> store, std::stop_token stop = {}) {
        RowIndex index = allRows(*store);
        cache.ensureLoaded(std::move(store), std::move(index), stop, [this] { ++done; });
    }
    PaginationCache& cache;
    int done = 0;
};

TEST(PaginationCache, BuildGroupsFindingsByTheirRowInAuditOrder) {
    const auto store = paginatedStore();
    const PaginationCache::FindingsByRow byRow = PaginationCache::build(*store, allRows(*store));

    // The list page: its self-referencing prev link, then its next link to the 404.
    ASSERT_TRUE(byRow.contains(0));
    const auto& list = byRow.at(0);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0].kind, PaginationFindingKind::selfReference);
    EXPECT_EQ(list[1].kind, PaginationFindingKind::nonTwoHundredTarget);
    EXPECT_EQ(list[1].relatedURL, url("/gone"));
    EXPECT_EQ(list, auditFor(*store, url("/list")));

    // Both findings of the shared URL go to the later row.
    EXPECT_FALSE(byRow.contains(2));
    ASSERT_TRUE(byRow.contains(3));
    EXPECT_EQ(byRow.at(3), auditFor(*store, url("/dup")));
    EXPECT_EQ(byRow.at(3).size(), 2u);

    EXPECT_FALSE(byRow.contains(1));
    EXPECT_FALSE(byRow.contains(4));
}

TEST(PaginationCache, BuildOverPartOfTheRowsAndForeignIds) {
    const auto store = paginatedStore();
    // Only the duplicate rows in reverse order, and an id beyond the store.
    const auto byRow = PaginationCache::build(*store, RowIndex(std::vector<std::uint32_t>{3, 2, 99}));
    ASSERT_EQ(byRow.size(), 1u);
    ASSERT_TRUE(byRow.contains(2));  // row 2 is the later one of this index
    EXPECT_EQ(byRow.at(2).size(), 2u);
}

TEST(PaginationCache, LoadsAfterThePauseAndPublishes) {
    auto timer = std::make_shared<ManualTaskTimer>();
    PaginationCache cache(timer);
    QSignalSpy published(&cache, &PaginationCache::findingsByRowChanged);
    Loader loader(cache);

    loader.load(paginatedStore());
    EXPECT_TRUE(cache.isLoading());
    ASSERT_EQ(timer->requested(), std::vector<ManualTaskTimer::Duration>{std::chrono::milliseconds(50)});
    loader.load(paginatedStore());  // while pausing: returns at once
    EXPECT_EQ(loader.done, 1);
    timer->advance(std::chrono::milliseconds(49));
    EXPECT_TRUE(cache.findingsByRow().empty());

    timer->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(loader.done, 2);
    EXPECT_FALSE(cache.isLoading());
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(cache.findingsByRow().size(), 2u);
    EXPECT_GE(cache.lastBuildMS(), 0.0);

    // Loaded: no second audit.
    loader.load(paginatedStore());
    EXPECT_EQ(timer->requested().size(), 1u);
    EXPECT_EQ(loader.done, 3);
}

TEST(PaginationCache, CrawlWithoutPaginationEndsLoadedAndEmpty) {
    auto timer = std::make_shared<ManualTaskTimer>();
    PaginationCache cache(timer);
    Loader loader(cache);
    loader.load(unpaginatedStore());
    timer->advance(std::chrono::milliseconds(50));
    EXPECT_TRUE(cache.findingsByRow().empty());
    EXPECT_FALSE(cache.isLoading());
    loader.load(unpaginatedStore());
    EXPECT_EQ(timer->requested().size(), 1u);  // loaded: nothing runs again
}

TEST(PaginationCache, EmptyStoreReturnsAtOnce) {
    auto timer = std::make_shared<ManualTaskTimer>();
    PaginationCache cache(timer);
    Loader loader(cache);
    loader.load(std::make_shared<URLStore>());
    EXPECT_EQ(loader.done, 1);
    EXPECT_FALSE(cache.isLoading());
    EXPECT_TRUE(timer->requested().empty());
    // Not loaded: a store with rows builds later.
    loader.load(paginatedStore());
    EXPECT_TRUE(cache.isLoading());
}

TEST(PaginationCache, CancelDuringThePauseChangesNothing) {
    auto timer = std::make_shared<ManualTaskTimer>();
    PaginationCache cache(timer);
    QSignalSpy published(&cache, &PaginationCache::findingsByRowChanged);
    Loader loader(cache);
    std::stop_source stop;
    loader.load(paginatedStore(), stop.get_token());
    stop.request_stop();
    timer->advance(std::chrono::milliseconds(0));  // the stop wakes the pause early
    EXPECT_EQ(loader.done, 1);
    EXPECT_FALSE(cache.isLoading());
    EXPECT_TRUE(cache.findingsByRow().empty());
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(cache.lastBuildMS(), 0.0);

    // Not loaded: the next call builds.
    loader.load(paginatedStore());
    timer->advance(std::chrono::milliseconds(50));
    EXPECT_EQ(cache.findingsByRow().size(), 2u);
}

TEST(PaginationCache, ResetDuringThePauseAbandonsTheOldLoad) {
    auto timer = std::make_shared<ManualTaskTimer>();
    PaginationCache cache(timer);
    QSignalSpy published(&cache, &PaginationCache::findingsByRowChanged);
    Loader loader(cache);

    loader.load(paginatedStore());  // the old crawl
    cache.reset();                  // a new crawl starts
    EXPECT_FALSE(cache.isLoading());
    // The new crawl: one page whose next link leads nowhere.
    const auto fresh = storeOf({{"/p1", 200, url("/p2"), ""}});
    loader.load(fresh);
    EXPECT_TRUE(cache.isLoading());
    timer->advance(std::chrono::milliseconds(50));
    EXPECT_EQ(loader.done, 2);

    EXPECT_EQ(published.count(), 1);
    ASSERT_EQ(cache.findingsByRow().size(), 1u);
    ASSERT_TRUE(cache.findingsByRow().contains(0));
    const auto& findings = cache.findingsByRow().at(0);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].url, url("/p1"));
    EXPECT_EQ(findings[0].kind, PaginationFindingKind::nextOnLastPage);
    EXPECT_FALSE(cache.isLoading());
}

TEST(PaginationCache, ResetEmptiesALoadedCache) {
    auto timer = std::make_shared<ManualTaskTimer>();
    PaginationCache cache(timer);
    Loader loader(cache);
    loader.load(paginatedStore());
    timer->advance(std::chrono::milliseconds(50));
    ASSERT_FALSE(cache.findingsByRow().empty());
    QSignalSpy published(&cache, &PaginationCache::findingsByRowChanged);
    cache.reset();
    EXPECT_TRUE(cache.findingsByRow().empty());
    EXPECT_EQ(cache.lastBuildMS(), 0.0);
    EXPECT_EQ(published.count(), 1);
    loader.load(paginatedStore());  // not loaded any more
    EXPECT_TRUE(cache.isLoading());
}

TEST(PaginationCache, DestroyedCacheNeverCallsBack) {
    auto timer = std::make_shared<ManualTaskTimer>();
    int done = 0;
    {
        PaginationCache cache(timer);
        const auto store = paginatedStore();
        cache.ensureLoaded(store, allRows(*store), {}, [&] { ++done; });
    }
    timer->advance(std::chrono::milliseconds(50));
    EXPECT_EQ(done, 0);
}

}  // namespace
