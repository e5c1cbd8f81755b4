/*
 * Checks the reports that need only the URL store, along with the chain walk beneath them and the
 * context and type-erased entry around them. A shared fixture crawl of 21 pages has borderline
 * values in place, such as a response time exactly at the threshold, and the tests read different
 * reports from it. Cases that would disturb its expected tables, such as noindex targets or self
 * redirects, get small stores of their own. Pages are linked by row number, so the order of the
 * appends decides which page a target means.
 */
#include "ReportTestSupport.h"
#include "TesselExport/ChainReports.h"
#include "TesselExport/ChainWalk.h"
#include "TesselExport/ReportCatalog.h"
#include "TesselExport/StructuralReports.h"

namespace tessel::exporting {
namespace {

using store::URLFlags;
using store::URLID;
using store::URLStore;
using testing::url;

// ---- chain walk ----

TEST(ChainWalk, Cases) {
    constexpr URLID none = URLID::none;
    constexpr URLID A{0}, B{1}, C{2}, D{3};
    struct Case {
        const char* name;
        // Entry i is the target of row i, and none means that the row points nowhere.
        std::vector<URLID> column;
        std::int64_t maxHops;
        std::vector<URLID> hops;
        ChainOutcome outcome;
    };
    // A repeated target is still listed as a hop before the walk reports a cycle, hence B, C, B. A
    // target that points to itself ends the chain as resolved instead. A limit of 0 stops before
    // the first hop, and a target beyond the column is dangling and not listed.
    const Case cases[] = {
        {"limit 0", {B, none}, 0, {}, ChainOutcome::truncated()},
        {"A->B->none", {B, none}, 20, {B}, ChainOutcome::resolved(B)},
        {"A->B->A", {B, A}, 20, {B, A}, ChainOutcome::cycle()},
        {"A->B->C->B", {B, C, B}, 20, {B, C, B}, ChainOutcome::cycle()},
        {"A->B->C->D with limit 2", {B, C, D, none}, 2, {B, C}, ChainOutcome::truncated()},
        {"A->T beyond the rows", {URLID{7}, none}, 20, {}, ChainOutcome::dangling()},
        {"A->B with B self-canonical", {B, B}, 20, {B}, ChainOutcome::resolved(B)},
        {"A without a target", {none}, 20, {}, ChainOutcome::dangling()},
    };
    for (const Case& c : cases) {
        // Every walk starts at row 0, so a case describes its chain from A onwards.
        const ChainWalkResult walk =
            ChainWalk::follow(A, c.column, static_cast<std::int64_t>(c.column.size()), c.maxHops);
        EXPECT_EQ(walk.hops, c.hops) << c.name;
        EXPECT_EQ(walk.outcome, c.outcome) << c.name;
    }
}

// ---- the fixture crawl ----

class StoreReports : public ::testing::Test {
protected:
    // path, title, status, depth, response time, inlinks, HTML
    struct Row {
        const char* path;
        const char* title;
        std::int16_t status;
        std::uint8_t depth;
        std::uint32_t responseMS;
        std::uint32_t inlinks;
        // True by default, so only the PDF row has to say otherwise.
        bool html = true;
    };

    // Runs before each test, so a test may change the store without affecting the next one.
    void SetUp() override {
        // The position in this array becomes the row number. A new row belongs at the end; one in
        // the middle would shift the targets set below.
        const Row rows[] = {
            {"/", "Home", 200, 0, 100, 0},                    // 0 start page, no inlinks: no orphan
            {"/a", "Home", 200, 1, 1000, 2},                  // 1 exactly at the threshold: not slow
            {"/b", "Home", 200, 2, 1001, 0},                  // 2 orphan, slow
            {"/c", "About", 200, 3, 5000, 1},                 // 3 slowest; depth 3 is not deep
            {"/d", "About", 200, 7, 10, 1},                   // 4 deep
            {"/e", "Contact", 200, 4, 10, 1},                 // 5 deep
            {"/f", "", 200, 1, 10, 1},                        // 6 HTML without title
            {"/g.pdf", "", 200, 1, 10, 1, false},             // 7 no HTML: not listed
            {"/r1", "Weiter 1", 301, 1, 10, 1},               // 8 -> 9
            {"/404", "Nicht gefunden", 404, 2, 10, 1},        // 9
            {"/canon-src", "Quelle", 200, 1, 10, 1},          // 10 -> 11
            {"/canon-target", "Ziel", 301, 1, 10, 1},         // 11 -> 12
            {"/final", "Endseite", 200, 1, 10, 1},            // 12 self-canonical
            {"/cyc-a", "Zyklus A", 200, 1, 10, 1},            // 13 -> 14
            {"/cyc-b", "Zyklus B", 200, 1, 10, 1},            // 14 -> 13
            {"/r2", "Weiter 2", 301, 1, 10, 1},               // 15 -> 8
            {"/home-lower", "home", 200, 1, 10, 1},           // 16 case differs
            {"/home-space", "Home ", 200, 1, 10, 1},          // 17 trailing space
            {"/noidx-src", "Verweis", 200, 1, 10, 1},         // 18 -> 19
            {"/noidx", "Gesperrt", 200, 1, 10, 1},            // 19 self-canonical
            {"/lost", "Verloren", 200, 1, 10, 1},             // 20 -> row 99
        };
        auto built = std::make_shared<URLStore>();
        for (const Row& r : rows) {
            URLStore::Incoming in = testing::page(r.path, r.title, r.status);
            in.depth = r.depth;
            in.responseTimeMS = r.responseMS;
            // A page that is not HTML gets no flags at all, which keeps the untitled PDF out of
            // the list of pages without a title.
            in.flags = r.html ? URLFlags::isHTML : URLFlags{};
            const URLID id = built->append(in);
            built->setLinkCounts(id, r.inlinks, 1);
        }
        // Together these give 15 -> 8 -> 9: /r2 reaches the 404 page in two hops, /r1 in one.
        built->setRedirectTarget(URLID{8}, URLID{9});
        built->setRedirectTarget(URLID{15}, URLID{8});
        built->setCanonicalTarget(URLID{10}, URLID{11});
        built->setCanonicalTarget(URLID{11}, URLID{12});
        // The link to itself marks row 12 as the end of the chain from row 10.
        built->setCanonicalTarget(URLID{12}, URLID{12});
        built->setCanonicalTarget(URLID{13}, URLID{14});
        built->setCanonicalTarget(URLID{14}, URLID{13});
        built->setCanonicalTarget(URLID{18}, URLID{19});
        built->setCanonicalTarget(URLID{19}, URLID{19});
        // The crawl has rows 0 to 20, so 99 stands for a target that was not captured.
        built->setCanonicalTarget(URLID{20}, URLID{99});
        store = built;
    }

    std::shared_ptr<URLStore> store;
};

TEST_F(StoreReports, OrphanPages) {
    // The start page has no inlinks either, but at depth 0 it is not an orphan. The cells after
    // the URL are depth, inlinks and status.
    EXPECT_EQ(OrphanPagesReport::rows(testing::contextFor(store)), (ReportTable{{url("/b"), "2", "0", "200"}}));
}

TEST_F(StoreReports, PagesWithoutTitle) {
    EXPECT_EQ(PagesWithoutTitleReport::rows(testing::contextFor(store)), (ReportTable{{url("/f"), "200", "1"}}));
}

TEST_F(StoreReports, SlowPagesStrictlyAboveTheThresholdSlowestFirst) {
    // The threshold is 1000 ms: /a with exactly 1000 drops out, /b with 1001 stays. Row order
    // would put /b first, so the table also shows the sorting.
    EXPECT_EQ(SlowPagesReport::rows(testing::contextFor(store)),
              (ReportTable{{url("/c"), "5000", "200"}, {url("/b"), "1001", "200"}}));
}

TEST_F(StoreReports, DeepPagesStrictlyAboveTheThresholdDeepestFirst) {
    // Uses 3 in place of the default 4, under which /e at depth 4 would not be listed. /c lies
    // exactly at 3 and stays out.
    EXPECT_EQ(DeepPagesReport::rows(testing::contextFor(store, std::nullopt, 3)),
              (ReportTable{{url("/d"), "7", "1", "200"}, {url("/e"), "4", "1", "200"}}));
}

TEST_F(StoreReports, DuplicateTitlesLargestGroupFirst) {
    // Titles are compared exactly: "home" and "Home " do not join the group of three. Within a
    // group the pages follow their row numbers, and the two empty titles form no group.
    EXPECT_EQ(DuplicateTitlesReport::rows(testing::contextFor(store)),
              (ReportTable{{"Home", "3", url("/")},
                           {"Home", "3", url("/a")},
                           {"Home", "3", url("/b")},
                           {"About", "2", url("/c")},
                           {"About", "2", url("/d")}}));
}

// A group's text is made once, from its lowest row: as the store reads it, ill-formed bytes as
// U+FFFD, for every member.
TEST(StoreReportsTexts, DuplicateTitlesReadTheLowestMembersTitleAsTheStoreDoes) {
    auto store = std::make_shared<URLStore>();
    for (const auto& [path, title] : std::vector<std::pair<std::string, std::string>>{
             {"/0", "Caf\xC3"}, {"/1", "Ünïcode"}, {"/2", "Caf\xC3"}, {"/3", "Ünïcode"}, {"/4", "Caf\xC3"}, {"/5", ""}, {"/6", ""}}) {
        store->append(testing::page(path, title));
    }
    const std::string lossy = store->title(URLID{0});
    // Makes sure the store really replaces the cut-off byte; otherwise the comparison below would
    // also pass with the raw title.
    EXPECT_NE(lossy, "Caf\xC3");
    // The index runs backwards through the titled rows, yet the members come out as 0, 2, 4: the
    // row number decides, not the position in the index.
    EXPECT_EQ(DuplicateTitlesReport::rows(testing::contextFor(store, store::RowIndex({4, 3, 2, 1, 0, 5, 6}))),
              (ReportTable{{lossy, "3", url("/0")},
                           {lossy, "3", url("/2")},
                           {lossy, "3", url("/4")},
                           {"Ünïcode", "2", url("/1")},
                           {"Ünïcode", "2", url("/3")}}));
}

TEST_F(StoreReports, DuplicateGroupsOfEqualSizeByTheirFirstRowNumber) {
    // Title order puts "Ab" (rows 3, 1) before "Zu" (rows 2, 0); by first row number Zu's
    // first member in title order (2) is smaller than Ab's (3).
    auto s = std::make_shared<URLStore>();
    for (const char* title : {"Zu", "Ab", "Zu", "Ab"}) s->append(testing::page("/" + std::to_string(s->count()), title));
    const auto table = DuplicateTitlesReport::rows(testing::contextFor(s, store::RowIndex({3, 1, 2, 0})));
    // Asserted because the entries 0 and 2 are read next; with two groups of two, these are the
    // first members of each group.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0], (ReportRow{"Zu", "2", url("/0")}));
    EXPECT_EQ(table[2], (ReportRow{"Ab", "2", url("/1")}));
}

TEST_F(StoreReports, RedirectChains) {
    // /r1 has a single hop and is no chain. The outcome speaks only of the walk, so /r2 counts as
    // resolved although it ends at a 404.
    EXPECT_EQ(RedirectChainsReport::rows(testing::contextFor(store)),
              (ReportTable{{url("/r2"), "2", "Aufgelöst", url("/404")}}));
}

TEST_F(StoreReports, RedirectsToErrorsOfAnyLength) {
    // Unlike the chain report, this one takes single hops too, so /r1 appears.
    EXPECT_EQ(RedirectsToErrorsReport::rows(testing::contextFor(store)),
              (ReportTable{{url("/r1"), "1", url("/404"), "404"}, {url("/r2"), "2", url("/404"), "404"}}));
}

TEST_F(StoreReports, CanonicalChains) {
    // Both pages of the cycle are listed, each as a start of its own with two hops and no end.
    // /canon-target and /noidx-src have one hop and stay out, as does /lost, whose target does not
    // exist.
    EXPECT_EQ(CanonicalChainsReport::rows(testing::contextFor(store)),
              (ReportTable{{url("/canon-src"), "2", "Aufgelöst", url("/final")},
                           {url("/cyc-a"), "2", "Zyklus", ""},
                           {url("/cyc-b"), "2", "Zyklus", ""}}));
}

TEST_F(StoreReports, NonIndexableCanonicals) {
    // Several reasons are joined in one cell, as for /canon-target with its 301 and its onward
    // canonical. /noidx-src is not listed: only the path of /noidx suggests a block, its flags do
    // not. An uncaptured target leaves the URL cell empty.
    EXPECT_EQ(NonIndexableCanonicalsReport::rows(testing::contextFor(store)),
              (ReportTable{{url("/canon-src"), url("/canon-target"), "Ziel-Status 301; Ziel verweist selbst weiter"},
                           {url("/cyc-a"), url("/cyc-b"), "Ziel verweist selbst weiter"},
                           {url("/cyc-b"), url("/cyc-a"), "Ziel verweist selbst weiter"},
                           {url("/lost"), "", "Ziel nicht erfasst"}}));
}

TEST_F(StoreReports, AnIndexLimitsAndOrdersTheRows) {
    // The index picks the rows that start a chain and sets their order; the walk itself still
    // passes through the store, as row 9, where both chains end, is not in the index.
    const auto context = testing::contextFor(store, store::RowIndex({15, 8}));
    EXPECT_EQ(RedirectsToErrorsReport::rows(context),
              (ReportTable{{url("/r2"), "2", url("/404"), "404"}, {url("/r1"), "1", url("/404"), "404"}}));
    // The only orphan is row 2, which this index leaves out.
    EXPECT_TRUE(OrphanPagesReport::rows(context).empty());
}

TEST(StoreReportsNoindex, NoindexTargetIsAReason) {
    auto s = std::make_shared<URLStore>();
    s->append(testing::page("/src"));
    URLStore::Incoming target = testing::page("/target");
    target.flags = URLFlags{URLFlags::isHTML, URLFlags::noindex};
    s->append(target);
    s->setCanonicalTarget(URLID{0}, URLID{1});
    // The target names itself as canonical and answers normally, so noindex remains the only
    // possible reason.
    s->setCanonicalTarget(URLID{1}, URLID{1});
    EXPECT_EQ(NonIndexableCanonicalsReport::rows(testing::contextFor(s)),
              (ReportTable{{url("/src"), url("/target"), "Ziel ist noindex"}}));
    EXPECT_TRUE(CanonicalChainsReport::rows(testing::contextFor(s)).empty()) << "one hop is no chain";
}

TEST(StoreReportsSelf, SelfRedirectIsACycleOfTheStoreWalk) {
    auto s = std::make_shared<URLStore>();
    s->append(testing::page("/a", "", 301));
    s->append(testing::page("/b", "", 404));
    s->setRedirectTarget(URLID{0}, URLID{1});
    // The page with the 404 redirects to itself. ChainWalk::follow calls a target of that shape
    // resolved, but for redirects it counts as a cycle, so no row appears despite the error
    // status.
    s->setRedirectTarget(URLID{1}, URLID{1});
    EXPECT_TRUE(RedirectsToErrorsReport::rows(testing::contextFor(s)).empty())
        << "a chain ending in a cycle is never a redirect to an error";
}

// Redirects of every ending, listed and then read after the crawl moved on (as the reports view
// reads a listing while the crawl goes on): the rows say what the redirects were when listed.
TEST(StoreReportsRedirects, ListingsKeepTheRedirectsAsTheyWereWhenListed) {
    auto s = std::make_shared<URLStore>();
    // Returns the number of the new row, so that the targets below can be set by name.
    const auto add = [&s](const std::string& path, std::int16_t status) {
        return s->append(testing::page(path, "", status));
    };
    const URLID start = add("/start", 301), mid = add("/mid", 301), gone = add("/gone", 410);
    const URLID loopA = add("/loop-a", 301), loopB = add("/loop-b", 302);
    const URLID one = add("/one", 301), broken = add("/broken", 500), viaOne = add("/via-one", 308);
    const URLID fine = add("/fine", 200), lost = add("/lost", 301);
    s->setRedirectTarget(start, mid);
    s->setRedirectTarget(mid, gone);
    s->setRedirectTarget(loopA, loopB);
    s->setRedirectTarget(loopB, loopA);
    s->setRedirectTarget(one, broken);
    s->setRedirectTarget(viaOne, one);
    // Points beyond the store, so the chain is dangling and belongs in neither of the two reports.
    s->setRedirectTarget(lost, URLID{99});
    std::vector<URLID> longChain;
    // 22 pages make 21 hops, one more than the 20 at which the walk gives up, so the first page is
    // reported as cut off.
    for (int i = 0; i < 22; ++i) longChain.push_back(add("/lang/" + std::to_string(i), 301));
    for (std::size_t i = 0; i + 1 < longChain.size(); ++i) s->setRedirectTarget(longChain[i], longChain[i + 1]);
    // Of the long chain only its start: its other rows are chains of their own.
    std::vector<std::uint32_t> listedRows;
    // Rows 0 to 10: the ten pages added singly and the first of the long chain.
    for (std::uint32_t row = 0; row <= longChain.front().rawValue; ++row) listedRows.push_back(row);
    const auto context = testing::contextFor(s, store::RowIndex(listedRows));

    struct Case {
        const char* id;
        ReportTable expected;
    };
    // /mid and /one have one hop each, so they appear only among the redirects to errors. The
    // loops and the cut-off chain reach no end and appear only among the chains.
    const Case cases[] = {
        {"redirect-chains",
         {{url("/start"), "2", "Aufgelöst", url("/gone")},
          {url("/loop-a"), "2", "Zyklus", ""},
          {url("/loop-b"), "2", "Zyklus", ""},
          {url("/via-one"), "2", "Aufgelöst", url("/broken")},
          {url("/lang/0"), "20", "Abgebrochen (maxHops erreicht)", ""}}},
        {"redirects-to-errors",
         {{url("/start"), "2", url("/gone"), "410"},
          {url("/mid"), "1", url("/gone"), "410"},
          {url("/one"), "1", url("/broken"), "500"},
          {url("/via-one"), "2", url("/broken"), "500"}}},
    };
    std::vector<ReportRows> listings;
    for (const Case& c : cases) {
        const AnyNamedReport* report = ReportCatalog::report(c.id);
        ASSERT_NE(report, nullptr) << c.id;
        EXPECT_EQ(report->rows(context), c.expected) << c.id;
        // Taken before the targets change below. rows() gives finished texts at once, while this
        // listing is read later and must still show the earlier state.
        listings.push_back(report->listed(context));
    }
    // The crawl moves on: every chain now ends at a page that answered.
    s->setRedirectTarget(mid, fine);
    s->setRedirectTarget(one, fine);
    // Opens the loop: /loop-a now leads through /loop-b to /fine, so a fresh listing would no
    // longer report a cycle.
    s->setRedirectTarget(loopB, fine);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(listings[i].table(), cases[i].expected) << cases[i].id;
        // Filled with five stale cells, one more than the reports have columns: cellsOf must
        // replace the contents and also shorten the row to four, not append to it.
        ReportRow reused{"alt", "alt", "alt", "alt", "alt"};
        for (std::size_t row = 0; row < listings[i].size(); ++row) {
            listings[i].cellsOf(row, reused);
            EXPECT_EQ(reused, cases[i].expected[row]) << cases[i].id << " row " << row;
        }
    }
}

// ---- context and type erasure ----

TEST(ReportContext, WithoutIndexOverAnEmptyStore) {
    const auto context = testing::contextFor(std::make_shared<URLStore>());
    EXPECT_EQ(context.index().count(), 0);
    EXPECT_TRUE(context.structure().orphans.empty());
    EXPECT_TRUE(context.structure().chains.empty());
    // Even without pages the histogram keeps one entry, for depth 0, with the count 0.
    EXPECT_EQ(context.structure().depthHistogram, std::vector<std::int64_t>{0});
}

TEST(ReportContext, WithoutIndexTakesTheRowsAtThatMomentAndAGivenIndexKeepsItsOrder) {
    auto s = std::make_shared<URLStore>();
    s->append(testing::page("/0"));
    s->append(testing::page("/1"));
    const auto identity = testing::contextFor(s);
    s->append(testing::page("/2"));
    // The index was fixed when the context was made, so the page appended afterwards is not in it,
    // though both share the same store.
    EXPECT_EQ(identity.index(), store::RowIndex({0, 1}));
    const auto ordered = testing::contextFor(s, store::RowIndex({2, 0}));
    // Neither sorted nor filled up: row 1 stays out and row 2 stays first.
    EXPECT_EQ(ordered.index(), store::RowIndex({2, 0}));
    EXPECT_THROW(testing::contextFor(nullptr), std::invalid_argument);
}

TEST(AnyNamedReport, CopiesTheDescriptorsAndRunsTheRowBuilder) {
    // Turns the static members of a report type into an ordinary value, which is what lets the
    // catalogue keep different reports in one list.
    const AnyNamedReport report = AnyNamedReport::of<PagesWithoutTitleReport>();
    EXPECT_EQ(report.id, "pages-without-title");
    EXPECT_EQ(report.title, "Pages Without Title");
    EXPECT_EQ(report.reportDescription, "HTML-Seiten ohne `<title>`.");
    EXPECT_EQ(report.columns, (std::vector<std::string>{"URL", "Status", "Tiefe"}));
    auto s = std::make_shared<URLStore>();
    s->append(testing::page("/x"));
    const auto context = testing::contextFor(s);
    EXPECT_EQ(report.rows(context), PagesWithoutTitleReport::rows(context));
    // The page has no title and so gives one row; without this check the comparison above would
    // also hold for two empty tables.
    EXPECT_EQ(report.rows(context).size(), 1u);
}

}  // namespace
}  // namespace tessel::exporting
