// The overview's link-map card over a real window model on a manual timer: the presentation
// picker and what it stores and asks for, the summary line, the placeholder without edges, the
// busy indicator over the previous map, a presentation chosen during a build, a new data set,
// and the second click on a node leading to the grid.
#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include "SettingsTestSupport.h"
#include <Common/RecordingDesktop.h>
#include <Common/UnavailableContent.h>
#include <LinkMap/LinkMapCache.h>
#include <LinkMap/LinkMapView.h>
#include <Overview/LinkMapCard.h>
#include <Overview/OverviewView.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
namespace store = tessel::store;
using Darstellung = OverviewView::LinkMapDarstellung;

// Tests the link-map helpers of OverviewView by themselves, then a LinkMapCard on a
// MainWindowModel. In the fixture, adopt hands a generated crawl to the model, makeCard shows a
// card that requests a map from the model's linkMapCache, and built moves the manual timer on
// until the cache has finished. The tests then compare the cache's map with the card's view,
// summary and busy indicator. The order adopt, makeCard, built matters: between the last two the
// card is still waiting, and several tests check just that state. The two long texts are the
// explanations expected for sections and for pages.
const QString sectionsText = QStringLiteral(
    "Ein Knoten je Pfad-Bereich. Fläche: Umfang · Farbe: Anteil indexierbar · Linienstärke: Zahl der Links · "
    "gestrichelt: nur eine Richtung. Klick hebt hervor, zweiter Klick zeigt im Grid. Ziehen verschiebt, Aufziehen "
    "oder die Lupen vergrössern — je näher, desto mehr Beschriftungen.");
const QString pagesText = QStringLiteral(
    "Die am stärksten verlinkten Einzelseiten. Fläche: Umfang · Farbe: Anteil indexierbar · Linienstärke: Zahl der "
    "Links · gestrichelt: nur eine Richtung. Klick hebt hervor, zweiter Klick zeigt im Grid. Ziehen verschiebt, "
    "Aufziehen oder die Lupen vergrössern — je näher, desto mehr Beschriftungen.");

// Ties together, for each presentation, the stored raw value, the picker label, the grouping with
// its node limit, and the explanation. The raw values are what the card writes to its binding, so
// changing one would make a stored choice unreadable.
TEST(LinkMapCardTexts, PresentationsReadTheirRawValuesAndAskForTheirOptions) {
    struct Case {
        Darstellung darstellung;
        const char* raw;
        const char* label;
        store::LinkMap::Options options;
        QString explanation;
    };
    const std::vector<Case> cases{
        {Darstellung::bereiche, "bereiche", "Bereiche", {store::LinkMap::Grouping::sections(1), 60}, sectionsText},
        {Darstellung::unterbereiche, "unterbereiche", "Unterbereiche", {store::LinkMap::Grouping::sections(2), 120},
         sectionsText},
        {Darstellung::seiten, "seiten", "Seiten", {store::LinkMap::Grouping::pages(), 120}, pagesText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(OverviewView::rawValue(c.darstellung), QString::fromLatin1(c.raw));
        EXPECT_EQ(OverviewView::linkMapDarstellung(QString::fromLatin1(c.raw)), c.darstellung);
        EXPECT_EQ(OverviewView::pickerLabel(c.darstellung), QString::fromLatin1(c.label));
        EXPECT_EQ(OverviewView::linkMapOptions(c.darstellung), c.options);
        EXPECT_EQ(OverviewView::linkMapErklaerung(c.darstellung), c.explanation);
    }
    // A value that matches no presentation falls back to sections instead of failing. "Seiten" is
    // among them because the comparison is case-sensitive: the raw value is "seiten", the
    // capitalised form is the label.
    for (const char* unknown : {"", "Seiten", "karte"}) {
        EXPECT_EQ(OverviewView::linkMapDarstellung(QString::fromLatin1(unknown)), Darstellung::bereiche);
    }
}

TEST(LinkMapCardTexts, TheSummaryCountsPlainlyAndTheOmittedGrouped) {
    store::LinkMap map;
    map.nodes.resize(42);
    // The edges below refer to nodes by these ids, so they have to be set first.
    for (std::int64_t i = 0; i < 42; ++i) map.nodes[static_cast<std::size_t>(i)].id = i;
    // 97 connections: 0–k for k = 1 … 41 and 1–k for k = 2 … 41, then 2–k for k = 3 … 18; one of them both ways.
    for (std::int64_t k = 1; k < 42; ++k) map.edges.push_back({0, k, 1});
    for (std::int64_t k = 2; k < 42; ++k) map.edges.push_back({1, k, 1});
    for (std::int64_t k = 3; k < 19; ++k) map.edges.push_back({2, k, 1});
    // The way back of 0–5, which exists already. The map now has 41 + 40 + 16 + 1 = 98 directed
    // edges, but the pair counts once, so 97 connections remain.
    map.edges.push_back({5, 0, 2});
    ASSERT_EQ(map.undirected().size(), 97u);
    map.omittedNodes = 18;
    EXPECT_EQ(OverviewView::linkMapZusammenfassung(500, map, 153.4),
              QStringLiteral("42 Knoten · 97 Verbindungen · 153 ms · 18 weitere nicht gezeigt"));
    map.omittedNodes = 12345;
    EXPECT_EQ(OverviewView::linkMapZusammenfassung(500, map, 0.6),
              QStringLiteral("42 Knoten · 97 Verbindungen · 1 ms · 12.345 weitere nicht gezeigt"));
    map.omittedNodes = 0;
    EXPECT_EQ(OverviewView::linkMapZusammenfassung(500, map, 1000),
              QStringLiteral("42 Knoten · 97 Verbindungen · 1000 ms"));
    // A first argument of 0, or a map without nodes, gives no summary at all rather than a line of
    // zeros.
    EXPECT_EQ(OverviewView::linkMapZusammenfassung(0, map, 153.4), std::nullopt);
    EXPECT_EQ(OverviewView::linkMapZusammenfassung(500, store::LinkMap{}, 153.4), std::nullopt);
}

// The trailing slash must not count as an empty last component.
TEST(LinkMapCardTexts, APagesLabelIsItsLastComponent) {
    EXPECT_EQ(LinkMapView::kurz("/produkte/damen/schuhe/", store::LinkMap::Grouping::pages()), QStringLiteral("schuhe"));
}

class LinkMapCardTest : public ::testing::Test {
protected:
    // Preferences are cleared before the model is built, so that settings left by an earlier test
    // cannot shape it. The timer is shared with the model, so advancing it here moves the model's
    // pauses.
    void SetUp() override {
        testing::clearPreferences();
        MainWindowModel::Environment environment;
        environment.timer = timer;
        environment.dialogs = &dialogs;
        environment.desktop = &desktop;
        model = std::make_unique<MainWindowModel>(environment);
    }
    // The card refers to the model and is therefore destroyed first. Preferences are cleared last,
    // when the model can no longer write any.
    void TearDown() override {
        card.reset();
        model.reset();
        testing::clearPreferences();
    }

    // 65 sections of two pages each (/s<i>/a, /s<i>/b); every page links to the next section's
    // first page, and /s0/a links to every page, unless `withEdges` is false.
    void adopt(bool withEdges = true, int sections = 65) {
        std::vector<std::string> paths;
        for (int i = 0; i < sections; ++i) {
            paths.push_back("/s" + std::to_string(i) + "/a");
            paths.push_back("/s" + std::to_string(i) + "/b");
        }
        // Rows follow the order of the paths, so section i has rows 2i and 2i + 1. The edge
        // arithmetic below depends on that.
        std::shared_ptr<store::URLStore> urls = testing::storeOf(paths);
        auto findings = std::make_shared<store::PageFindings>();
        // One empty findings row per URL keeps both stores the same length.
        for (std::size_t i = 0; i < paths.size(); ++i) findings->appendRow({});
        auto graph = std::make_shared<store::LinkGraph>(store::LinkGraph::Mode::full);
        const auto rows = static_cast<std::uint32_t>(paths.size());
        if (withEdges) {
            for (std::uint32_t r = 0; r < rows; ++r) {
                // r / 2 * 2 is the first row of r's own section, and + 2 the first row of the
                // next. Row 5 gives 4 + 2 = 6, which is /s3/a; with 130 rows, row 129 gives 130 %
                // 130 = 0, so the last section links back to /s0/a.
                graph->addEdge(store::URLID{r}, store::URLID{(r / 2 * 2 + 2) % rows}, std::nullopt,
                               store::LinkGraph::Kind::anchor, {});
                if (r != 0) graph->addEdge(store::URLID{0}, store::URLID{r}, std::nullopt, store::LinkGraph::Kind::anchor, {});
            }
        }
        // Runs after the last edge is added, and for a graph without edges too.
        graph->finalizeIndex(rows);
        model->adoptCrawl(urls, findings, graph, {}, {}, QStringLiteral("Start"));
        testing::pumpEvents(5);
    }

    // The card is shown for real and waited for, since the first request comes with its display.
    // Call adopt first, so that there is a crawl to ask about. The fixture keeps ownership; a
    // second call would destroy the card returned earlier.
    LinkMapCard& makeCard() {
        card = std::make_unique<LinkMapCard>(*model, Binding<QString>::over(stored));
        card->resize(900, 700);
        card->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(card.get()));
        return *card;
    }

    // Ends the pauses (also of a build that follows another) and waits for the layouts.
    bool built() {
        for (int round = 0; round < 10; ++round) {
            timer->advance(50ms);
            if (testing::waitUntil([&] { return !model->linkMapCache().isLoading(); }, 3000)) return true;
        }
        return false;
    }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    testing::ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<LinkMapCard> card;
    // The picker is bound to this string: the card starts from its value and writes a new choice
    // back to it. It has to outlive the card.
    QString stored = QStringLiteral("bereiche");
};

// The crawl has 65 sections and this presentation draws at most 60, so 5 are omitted. Before the
// build ends the card is busy and its summary is empty.
TEST_F(LinkMapCardTest, FirstDisplayAsksForTopLevelSectionsAndSumsThemUp) {
    adopt();
    LinkMapCard& shown = makeCard();
    EXPECT_EQ(shown.title(), QStringLiteral("Verlinkung"));
    EXPECT_TRUE(shown.choice(Darstellung::bereiche)->isChecked());
    EXPECT_EQ(shown.choice(Darstellung::seiten)->text(), QStringLiteral("Seiten"));
    EXPECT_EQ(shown.explanation()->text(), sectionsText);
    EXPECT_TRUE(model->linkMapCache().isLoading());
    // isVisibleTo asks about the widget relative to the card, so the answer does not depend on the
    // window itself being on screen.
    EXPECT_TRUE(shown.busy()->isVisibleTo(&shown));
    EXPECT_EQ(shown.summary(), QString());
    ASSERT_TRUE(built());

    const store::LinkMap& map = model->linkMapCache().map();
    EXPECT_EQ(map.grouping, store::LinkMap::Grouping::sections(1));
    EXPECT_EQ(map.nodes.size(), 60u);
    EXPECT_EQ(map.omittedNodes, 5);
    EXPECT_FALSE(shown.busy()->isVisibleTo(&shown));
    EXPECT_EQ(shown.mapView()->map(), map);
    EXPECT_EQ(shown.mapView()->bildpunkte().size(), 60u);
    EXPECT_FALSE(shown.noEdges()->isVisibleTo(&shown));
    char ms[32];
    // The build time differs from run to run, so the expected text takes it from the cache and
    // rounds it as the summary does.
    std::snprintf(ms, sizeof ms, "%.0f", model->linkMapCache().lastBuildMS());
    EXPECT_EQ(shown.summary(), QStringLiteral("60 Knoten · ") + QString::number(map.undirected().size()) +
                                   QStringLiteral(" Verbindungen · ") + QString::fromLatin1(ms) +
                                   QStringLiteral(" ms · 5 weitere nicht gezeigt"));
}

// 65 sections of two pages make 130 pages; 120 are drawn and 10 omitted.
TEST_F(LinkMapCardTest, ChoosingPagesStoresItAndAsksForAHundredAndTwentyPages) {
    adopt();
    LinkMapCard& shown = makeCard();
    ASSERT_TRUE(built());
    // A copy, because map() hands out a reference to the cache's current map, which the next build
    // changes.
    const store::LinkMap sections = model->linkMapCache().map();
    shown.choice(Darstellung::seiten)->click();
    EXPECT_EQ(stored, QStringLiteral("seiten"));
    EXPECT_EQ(shown.explanation()->text(), pagesText);
    // The previous map stays visible under the busy indicator.
    EXPECT_TRUE(model->linkMapCache().isLoading());
    EXPECT_TRUE(shown.busy()->isVisibleTo(&shown));
    EXPECT_EQ(shown.mapView()->map(), sections);
    ASSERT_TRUE(built());
    const store::LinkMap& pages = model->linkMapCache().map();
    EXPECT_TRUE(pages.grouping.isPages());
    EXPECT_EQ(pages.nodes.size(), 120u);
    EXPECT_EQ(pages.omittedNodes, 10);
    EXPECT_EQ(shown.mapView()->map(), pages);
}

// The last choice wins, whether it comes during the pause before a build or once the pause is
// over; an earlier request must not end up as the shown map.
TEST_F(LinkMapCardTest, APresentationChosenDuringABuildEndsAsTheShownMap) {
    adopt();
    LinkMapCard& shown = makeCard();
    timer->advance(20ms);  // the sections build is in its pause
    shown.choice(Darstellung::seiten)->click();
    ASSERT_TRUE(built());
    EXPECT_TRUE(model->linkMapCache().map().grouping.isPages());
    EXPECT_TRUE(shown.choice(Darstellung::seiten)->isChecked());
    EXPECT_TRUE(shown.mapView()->map().grouping.isPages());

    // Also when the choice comes while the layout runs.
    shown.choice(Darstellung::unterbereiche)->click();
    // Ends the pause of the sub-sections build, so the next click arrives after that build has
    // started and a second one has to follow it.
    timer->advance(50ms);
    shown.choice(Darstellung::bereiche)->click();
    ASSERT_TRUE(built());
    EXPECT_EQ(model->linkMapCache().map().grouping, store::LinkMap::Grouping::sections(1));
}

// Without edges the placeholder replaces the picker, yet the build still runs and yields 60 nodes.
// The summary stays empty even then, so it depends on the edges and not just on the nodes.
TEST_F(LinkMapCardTest, WithoutEdgesThePlaceholderShowsAndTheRequestStillRuns) {
    adopt(false);
    LinkMapCard& shown = makeCard();
    EXPECT_TRUE(shown.noEdges()->isVisibleTo(&shown));
    EXPECT_EQ(shown.noEdges()->title(), QStringLiteral("Keine Kanten im Bestand"));
    EXPECT_EQ(shown.noEdges()->symbol(), "point.3.connected.trianglepath.dotted");
    EXPECT_EQ(shown.noEdges()->description(),
              QStringLiteral("Der Linkgraph ist ausgeschaltet — er kostet Speicher und läuft deshalb nur auf Wunsch "
                             "mit. Einstellungen, „Linkgraph aufzeichnen“, dann neu crawlen."));
    EXPECT_FALSE(shown.choice(Darstellung::bereiche)->isVisibleTo(&shown));
    EXPECT_TRUE(model->linkMapCache().isLoading());
    ASSERT_TRUE(built());
    EXPECT_EQ(model->linkMapCache().map().nodes.size(), 60u);
    EXPECT_EQ(shown.summary(), QString());
}

TEST_F(LinkMapCardTest, ANewDataSetIsAskedForAgain) {
    adopt();
    LinkMapCard& shown = makeCard();
    ASSERT_TRUE(built());
    // Taken as a plain number before the second adopt, since the request is replaced by it. The
    // presentation stays the same, so the higher number is what tells the new request from the old
    // one.
    const std::int64_t before = shown.auftrag()->bestand;
    // Three sections are far below the limit of 60, so the node count shows at once whether the
    // old map is still there.
    adopt(true, 3);
    EXPECT_GT(shown.auftrag()->bestand, before);
    ASSERT_TRUE(built());
    EXPECT_EQ(model->linkMapCache().map().nodes.size(), 3u);
    EXPECT_EQ(shown.mapView()->map().nodes.size(), 3u);
}

// A shop's shape: the start page and 22 categories of ten pages, every page linking to every
// category by its navigation, and 12 sections no page links to (only the sitemap named them).
// The categories are drawn spread over the map, not packed into one clump among the rest.
TEST_F(LinkMapCardTest, SectionsOfASiteWhoseNavigationLinksThemAllAreDrawnSpread) {
    constexpr std::uint32_t categories = 22, pagesPerCategory = 10, unlinked = 12;
    std::vector<std::string> paths{"/"};
    for (std::uint32_t c = 0; c < categories; ++c) {
        for (std::uint32_t p = 0; p < pagesPerCategory; ++p) {
            paths.push_back("/kategorie-" + std::to_string(c) + "/seite-" + std::to_string(p));
        }
    }
    for (std::uint32_t u = 0; u < unlinked; ++u) paths.push_back("/info-" + std::to_string(u) + "/a");
    std::shared_ptr<store::URLStore> urls = testing::storeOf(paths);
    auto findings = std::make_shared<store::PageFindings>();
    for (std::size_t i = 0; i < paths.size(); ++i) findings->appendRow({});
    auto graph = std::make_shared<store::LinkGraph>(store::LinkGraph::Mode::full);
    // The first page of a category. Row 0 is the start page, so category 2 begins at row 1 + 2 *
    // 10 = 21.
    const auto firstOf = [](std::uint32_t category) { return store::URLID{1 + category * pagesPerCategory}; };
    // Covers rows 0 to 220, the start page and the 220 category pages. The 12 info rows after them
    // neither link nor are linked to.
    for (std::uint32_t r = 0; r < 1 + categories * pagesPerCategory; ++r) {
        for (std::uint32_t c = 0; c < categories; ++c) {
            graph->addEdge(store::URLID{r}, firstOf(c), std::nullopt, store::LinkGraph::Kind::anchor, {});
        }
        if (r != 0) graph->addEdge(store::URLID{r}, store::URLID{0}, std::nullopt, store::LinkGraph::Kind::anchor, {});
    }
    graph->finalizeIndex(static_cast<std::uint32_t>(paths.size()));
    model->adoptCrawl(urls, findings, graph, {}, {}, QStringLiteral("Start"));
    testing::pumpEvents(5);
    LinkMapCard& shown = makeCard();
    ASSERT_TRUE(built());

    const LinkMapView& view = *shown.mapView();
    const std::vector<QPointF> points = view.bildpunkte();
    // Points and nodes run in parallel, so index i means the same node in both; the label lookup
    // below relies on it.
    ASSERT_EQ(points.size(), view.map().nodes.size());
    std::vector<QPointF> category;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (view.map().nodes[i].label.starts_with("/kategorie-")) category.push_back(points[i]);
    }
    ASSERT_EQ(category.size(), categories);
    // The smaller side of the view without its margins. The limits below are fractions of it, so
    // they do not depend on the window's size.
    const double side = std::min(view.width(), view.height()) - 2 * LinkMapView::rand;
    // Each category's nearest neighbour: in the median, a clear gap on the map.
    std::vector<double> nearest;
    for (const QPointF& a : category) {
        double closest = std::numeric_limits<double>::infinity();
        for (const QPointF& b : category) {
            // Compares addresses, not positions: two categories drawn on the same spot then count
            // as a gap of 0 instead of being skipped as one.
            if (&a != &b) closest = std::min(closest, std::hypot(a.x() - b.x(), a.y() - b.y()));
        }
        nearest.push_back(closest);
    }
    std::sort(nearest.begin(), nearest.end());
    // With 22 sorted values this is index 11, the upper of the two middle ones. The median lets a
    // few close pairs pass but not a general clump.
    EXPECT_GE(nearest[nearest.size() / 2], 0.06 * side) << "median gap " << nearest[nearest.size() / 2] << " of " << side;
    // Together they take a good part of the map, not a corner of it.
    double left = category[0].x(), right = left, top = category[0].y(), bottom = top;
    for (const QPointF& p : category) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // The area of the box around the categories, at least a tenth of the square map. The median
    // gap alone would not show how far the group reaches.
    EXPECT_GE((right - left) * (bottom - top), 0.1 * side * side);
}

// Follows both kinds of node to the grid: a section fills the search text, a page selects its row.
TEST_F(LinkMapCardTest, ASecondClickOnANodeLeadsToTheGrid) {
    adopt();
    LinkMapCard& shown = makeCard();
    ASSERT_TRUE(built());
    LinkMapView& view = *shown.mapView();
    // A section: its path goes into the grid search.
    // A node no other circle covers at its centre, clicked twice there; its number.
    const auto clickNode = [&view]() -> std::size_t {
        const std::vector<QPointF> points = view.bildpunkte();
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Where circles overlap, a click at this centre would hit another node, so such nodes
            // are passed over.
            if (view.knotenBei(points[i]) != i) continue;
            // The first click highlights the node and the second leads on. Both use the same
            // point, read before the first click.
            QTest::mouseClick(&view, Qt::LeftButton, {}, points[i].toPoint());
            QTest::mouseClick(&view, Qt::LeftButton, {}, points[i].toPoint());
            return i;
        }
        ADD_FAILURE() << "every node is covered";
        return 0;
    };
    const std::size_t section = clickNode();
    testing::pumpEvents(5);
    const std::string label = model->linkMapCache().map().nodes[section].label;
    EXPECT_EQ(model->searchText(), QString::fromStdString(label));
    // The grid shows the section's rows at once: every URL selected, nothing waiting for a timer.
    EXPECT_EQ(model->selection(), SidebarItem::allURLs());
    const store::RowIndex all = store::RowIndex::identityUpTo(model->store()->count());
    // The expected rows come from the store's own search for the label, so the test need not know
    // which paths match. The next check makes sure that the search narrowed the grid, which two
    // equal but unfiltered lists would not show.
    EXPECT_EQ(model->index(), model->store()->search(all, label)) << label;
    EXPECT_LT(model->index().count(), all.count());

    // A page: its row is selected.
    model->changeSearchText(QString());
    shown.choice(Darstellung::seiten)->click();
    ASSERT_TRUE(built());
    const std::size_t page = clickNode();
    testing::pumpEvents(5);
    // A page node stands for one URL, and its representative is that row's id.
    EXPECT_EQ(model->selectedID(), model->linkMapCache().map().nodes[page].representative);
}

}  // namespace
}  // namespace pelmora
