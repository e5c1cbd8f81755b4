// The sitemap controller: what the comparison lists, that it runs once per data set after its
// pause (also for a caller cancelled during it), that read failures alone start nothing, and
// that data replaced during the pause never receives the old store's comparison.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>

#include "ExportTestSupport.h"
#include <Reports/SitemapController.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using tessel::core::NormalizedURL;
using tessel::engine::SitemapReconciliation;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;

// Both optional parts stay absent, so two calls with the same path and host give equal values. The
// expectations on result lists compare whole addresses and rely on that.
NormalizedURL address(const std::string& path, const std::string& host = "example.test") {
    return NormalizedURL{"https", host, std::nullopt, path, std::nullopt};
}

// A row of `path` whose hash is the address's, as the crawl stores it.
URLStore::Incoming row(const std::string& path, std::int16_t status, URLFlags flags = URLFlags::isHTML,
                       const std::string& host = "example.test") {
    // The key replaces the hash set by exportPage, so a stored row and a listed address built from
    // the same path and host carry the same key.
    URLStore::Incoming page = testing::exportPage(path, host);
    page.urlHash = address(path, host).key();
    page.statusCode = status;
    page.flags = flags;
    return page;
}

class SitemapControllerTest : public ::testing::Test {
protected:
    SitemapControllerTest() {
        // The injected comparison counts its calls and then runs the real evaluation. Tests can so
        // tell a skipped comparison from one that ran, while still checking genuine results.
        controller = std::make_unique<SitemapController>(
            timer, [this](const std::vector<NormalizedURL>& urls, const URLStore& compared) {
                ++comparisons;
                // Kept for an identity check alone; no test reads the store through this pointer.
                comparedStore = &compared;
                return SitemapReconciliation::evaluate(urls, compared);
            });
        // The append order fixes the row ids, and the tests name rows by id (URLID{2}, URLID{3}).
        // A new row belongs at the end, and it also changes the expected counts of unlisted rows.
        store->append(row("/umgezogen", 301, URLFlags::isHTML | URLFlags::noindex));  // 0
        store->append(row("/ok", 200));                                               // 1
        store->append(row("/fremd", 200, URLFlags::isHTML | URLFlags::external, "fremd.example"));  // 2
        store->append(row("/bild.png", 200, URLFlags{}));                             // 3
        store->append(row("/stumm", 0));                                              // 4
    }

    // The callback counts answers, not comparisons: a request that starts nothing is answered too.
    // The default stop token has no stop state, so such a caller can't be cancelled.
    void evaluate(std::shared_ptr<const URLStore> on, std::stop_token stop = {}) {
        controller->evaluateIfNeeded(std::move(on), stop, [this] { ++done; });
    }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::shared_ptr<URLStore> store = std::make_shared<URLStore>();
    std::unique_ptr<SitemapController> controller;
    // Three of these have a row and "/fehlt" has none. Rows 2 and 3 are left out on purpose, to
    // land among the unlisted ones.
    const std::vector<NormalizedURL> listed{address("/umgezogen"), address("/fehlt"), address("/ok"),
                                            address("/stumm")};
    int comparisons = 0;
    int done = 0;
    const URLStore* comparedStore = nullptr;
};

TEST_F(SitemapControllerTest, ListsEachKindOfMismatchOnce) {
    controller->adopt(listed, {});
    evaluate(store);
    EXPECT_TRUE(controller->isLoading());
    EXPECT_FALSE(controller->result());
    timer->advance(SitemapController::pause);
    ASSERT_TRUE(controller->result());
    const SitemapReconciliation::Result& result = *controller->result();
    // 301 with noindex: in both lists; no row: only unreached; unlisted rows of any kind: missing.
    EXPECT_EQ(result.nichtErreicht, std::vector<NormalizedURL>{address("/fehlt")});
    // Vector equality includes the order. "/ok" is absent because of its 200, while "/stumm" has a
    // row and so counts with status 0 here instead of as unreached.
    EXPECT_EQ(result.weiterleitungOderFehler,
              (std::vector<SitemapReconciliation::WeiterleitungOderFehler>{{address("/umgezogen"), 301},
                                                                          {address("/stumm"), 0}}));
    EXPECT_EQ(result.noindex, std::vector<NormalizedURL>{address("/umgezogen")});
    // Row 2 is external and row 3 is not HTML; neither flag keeps an unlisted row out.
    EXPECT_EQ(result.fehltInSitemap, (std::vector<URLID>{URLID{2}, URLID{3}}));
    EXPECT_FALSE(controller->isLoading());
    // Zero stands for "no result", as the next test checks after adopt, so even a comparison over
    // five rows must report more than that.
    EXPECT_GT(controller->lastBuildMS(), 0);
    EXPECT_EQ(done, 1);
}

TEST_F(SitemapControllerTest, ComparesOncePerDataSet) {
    controller->adopt(listed, {});
    evaluate(store);
    evaluate(store);  // while the first is pending
    // The timer has not moved yet, so this one answer belongs to the request that found another
    // pending. The first request is answered after the pause.
    EXPECT_EQ(done, 1);
    timer->advance(SitemapController::pause);
    evaluate(store);  // a result is there
    timer->advance(SitemapController::pause);
    EXPECT_EQ(comparisons, 1);
    // requested() still lists pauses that have ended, so 1 proves that neither the second nor the
    // third request began a pause of its own.
    EXPECT_EQ(timer->requested().size(), 1u);
    EXPECT_EQ(done, 3);

    // New data: the result and its time go, the next request compares again.
    controller->adopt({address("/ok")}, {});
    EXPECT_FALSE(controller->result());
    EXPECT_EQ(controller->lastBuildMS(), 0);
    evaluate(store);
    timer->advance(SitemapController::pause);
    EXPECT_EQ(comparisons, 2);
    // With "/ok" alone listed, rows 0, 2, 3 and 4 are missing from the sitemap: four entries.
    EXPECT_EQ(controller->result()->fehltInSitemap.size(), 4u);
}

TEST_F(SitemapControllerTest, ACallerCancelledDuringThePauseStillGetsItsComparison) {
    controller->adopt(listed, {});
    std::stop_source caller;
    evaluate(store, caller.get_token());
    caller.request_stop();
    // No time passes here, so the result below can't come from the pause running out; the stop
    // request alone ended it.
    timer->advance(std::chrono::nanoseconds(0));  // the pause ends early
    EXPECT_TRUE(controller->result());
    EXPECT_FALSE(controller->isLoading());
}

TEST_F(SitemapControllerTest, ReadFailuresAloneStartNoComparison) {
    controller->adopt({}, {{3, "https://example.test/kaputt.xml", "kein XML"}});
    // Attached after adopt, so it would catch even a brief switch on and off during the request.
    QSignalSpy loading(controller.get(), &SitemapController::isLoadingChanged);
    evaluate(store);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(controller->result());
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(timer->pendingCount(), 0u);
}

TEST_F(SitemapControllerTest, DataAdoptedDuringThePauseNeverGetsTheOldStoresComparison) {
    controller->adopt(listed, {});
    evaluate(store);
    auto newStore = std::make_shared<URLStore>();
    newStore->append(row("/neu", 200));
    controller->adopt({address("/neu")}, {});
    EXPECT_TRUE(controller->isLoading());  // adopt leaves the flag to the pending comparison
    timer->advance(SitemapController::pause);
    // The outdated comparison is dropped before the comparator is called, not computed and thrown
    // away. It still clears the loading flag, and new data needs a new request.
    EXPECT_EQ(comparisons, 0);
    EXPECT_FALSE(controller->result());
    EXPECT_FALSE(controller->isLoading());

    evaluate(newStore);
    timer->advance(SitemapController::pause);
    ASSERT_TRUE(controller->result());
    EXPECT_EQ(comparedStore, newStore.get());
    // "/neu" is listed and stored with 200, so nothing is left over. Against the old store it
    // would be unreached and the five old rows would be missing.
    EXPECT_TRUE(controller->result()->nichtErreicht.empty());
    EXPECT_TRUE(controller->result()->fehltInSitemap.empty());
}

TEST_F(SitemapControllerTest, AResetDuringThePauseHandsTheLoadingFlagToTheNextComparison) {
    controller->adopt(listed, {});
    evaluate(store);
    controller->reset();
    // Unlike adopt, reset clears the flag at once, although the first pause is still waiting in
    // the timer.
    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(controller->sitemapURLs().empty());
    controller->adopt(listed, {});
    evaluate(store);
    EXPECT_EQ(timer->pendingCount(), 2u);
    QSignalSpy loading(controller.get(), &SitemapController::isLoadingChanged);
    // Both pauses end in this one step. The first belongs to the data from before the reset and
    // must neither compare nor touch the flag, which now belongs to the second.
    timer->advance(SitemapController::pause);
    EXPECT_EQ(comparisons, 1);
    EXPECT_TRUE(controller->result());
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(loading.count(), 1);  // cleared once, by the comparison that owned it
}

}  // namespace
}  // namespace pelmora
