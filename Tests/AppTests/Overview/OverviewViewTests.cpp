// The overview dashboard over a real window model: its texts and rankings, the empty state, the
// tiles with their colours and targets, the funnel, the top problems, the status legend, the
// charts and the segments, each under the C, en_US and de_DE process locales, and its look
// (grabbed and saved as PNG where AppTestSupport's lookFile puts pictures).
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include <Common/RecordingDesktop.h>
#include <Common/ToneColor.h>
#include <Common/UnavailableContent.h>
#include <CrawlSettings/CrawlSettingsStore.h>
#include <Overview/OverviewCharts.h>
#include <Overview/OverviewTexts.h>
#include <Overview/OverviewView.h>
#include <Overview/OverviewWidgets.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace store = tessel::store;
using store::URLStore;
using Severity = ProblemRule::Severity;

// Every case runs under these process locales: the dashboard's texts must not follow them.
void underEveryProcessLocale(const std::function<void()>& check) {
    // A default-constructed QLocale copies the current default, so this keeps the Qt side for the
    // restore after the loop.
    const QLocale before;
    for (const char* name : {"C", "en_US.UTF-8", "de_DE.UTF-8"}) {
        // The trace adds the locale's name to every failure inside check, which otherwise would
        // look the same in all three passes.
        SCOPED_TRACE(name);
        // The C library and Qt keep separate locales. Both are switched, so a text that follows
        // either one shows up as a failure.
        std::setlocale(LC_ALL, name);
        // QLocale gets the name without its encoding: "de_DE.UTF-8" is cut at the dot to "de_DE",
        // while "C" has no dot and stays whole.
        QLocale::setDefault(QLocale(QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0)));
        check();
    }
    // An ASSERT that fails inside check returns from the lambda only, so the remaining locales
    // still run and these two lines are still reached.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(before);
}

// The no-break space between a figure and its percent sign. It looks like a plain space in an
// editor, so the expected texts join it in by name.
const QString nbsp = QStringLiteral("\u00A0");

// A baseline without losses: every funnel stage equals total, so a test lowers just the stages it
// is about. With statsOf(1000) and indexable set to 700, the loss at that stage is 300. The one
// host stays even for a total of 0.
OverviewStats statsOf(std::int64_t total) {
    OverviewStats stats;
    stats.total = total;
    stats.htmlCount = total;
    stats.htmlOKCount = total;
    stats.indexable = total;
    stats.selfCanonicalCount = total;
    stats.hostCount = 1;
    return stats;
}

TEST(OverviewTexts, SharesAndMeansAreGermanAndRoundHalfToEven) {
    underEveryProcessLocale([] {
        EXPECT_EQ(overview::prozent(0.64), QStringLiteral("64,0") + nbsp + QStringLiteral("%"));
        // 0.0625 is exactly 6.25 %, a true tie in binary too. Half to even gives 6,2 where
        // rounding half up would give 6,3.
        EXPECT_EQ(overview::prozent(0.0625), QStringLiteral("6,2") + nbsp + QStringLiteral("%"));
        EXPECT_EQ(overview::prozent(1.0), QStringLiteral("100,0") + nbsp + QStringLiteral("%"));
        // A whole of 0 has no share, so the text is a dash instead of the result of a division by
        // zero.
        EXPECT_EQ(overview::share(5, 0), QStringLiteral("–"));
        EXPECT_EQ(overview::share(1, 4), QStringLiteral("25,0") + nbsp + QStringLiteral("%"));
        // Both ties go to the even neighbour: 502.5 falls to 502 and 503.5 rises to 504. Testing
        // only one of them would not tell this rule from plain rounding up or down.
        EXPECT_EQ(overview::wholeNumber(502.5), QStringLiteral("502"));
        EXPECT_EQ(overview::wholeNumber(503.5), QStringLiteral("504"));
        EXPECT_EQ(overview::wholeNumber(12345.0), QStringLiteral("12.345"));

        OverviewStats stats = statsOf(1000);
        stats.htmlCount = 1000;
        stats.htmlOKCount = 800;
        stats.indexable = 700;
        stats.selfCanonicalCount = 640;
        // The summary sets the last stage against the first, 640 of 1000, and ignores the 800 and
        // 700 in between.
        EXPECT_EQ(overview::funnelSummary(stats.funnel()),
                  QStringLiteral("640 von 1.000 URLs · 64,0") + nbsp + QStringLiteral("%"));
        // Stage 2 loses 1000 - 800 = 200 rows. The sign is U+2212, the real minus, and not the
        // hyphen from the keyboard.
        EXPECT_EQ(overview::lossText(stats.funnel()[2]), QStringLiteral("\u2212 200 nicht 200"));
        // The first stage has nothing before it to lose from, so its text is empty.
        EXPECT_EQ(overview::lossText(stats.funnel()[0]), QString());
        // No stages at all and stages that are all 0 both give no summary, rather than a line
        // about 0 of 0.
        EXPECT_EQ(overview::funnelSummary({}), std::nullopt);
        EXPECT_EQ(overview::funnelSummary(statsOf(0).funnel()), std::nullopt);
    });
}

TEST(OverviewTexts, HostLineAndTiles) {
    underEveryProcessLocale([] {
        struct Case {
            std::int64_t hosts, external;
            const char* text;
        };
        // The singular is used at exactly 1, so 0 takes the plural as well. The external part
        // appears only above 0, and both numbers are grouped with dots.
        for (const Case& c : {Case{1, 0, "1 Host"}, Case{0, 0, "0 Hosts"}, Case{3, 2, "3 Hosts · 2 extern"},
                              Case{1200, 1500, "1.200 Hosts · 1.500 extern"}}) {
            OverviewStats stats;
            stats.hostCount = c.hosts;
            stats.external = c.external;
            EXPECT_EQ(overview::hostDetail(stats), QString::fromUtf8(c.text));
        }

        OverviewStats stats = statsOf(3);
        stats.totalBytes = 1000;
        // With no HTML page but three URLs, the noindex share below must read 0,0 %. Taken over
        // the HTML pages it would be a dash.
        stats.htmlCount = 0;
        stats.responseP50 = 120;
        stats.responseP90 = 1480;
        std::vector<overview::TileSpec> tiles = overview::tiles(stats);
        // The checks below address tiles by position, so the size is asserted first. A new tile
        // put in the middle shifts every index used in this document.
        ASSERT_EQ(tiles.size(), 8u);
        EXPECT_EQ(tiles[2].detail, QStringLiteral("0,0") + nbsp + QStringLiteral("% aller URLs"));
        EXPECT_EQ(tiles[4].value, QStringLiteral("≈ 120 ms"));
        // Milliseconds are not grouped: 1480 stays without a dot, unlike the URL and link counts.
        EXPECT_EQ(tiles[4].detail, QStringLiteral("Median · p90 ≈ 1480 ms"));
        EXPECT_FALSE(tiles[4].target.has_value());
        // 1000 bytes over 3 URLs are 333.3, shown as whole bytes.
        EXPECT_EQ(tiles[5].detail, QStringLiteral("Ø 333 B je URL"));
        // "Verwaist" is never good news and always leads to its rule.
        EXPECT_EQ(tiles[3].value, QStringLiteral("0"));
        EXPECT_FALSE(tiles[3].good());
        EXPECT_EQ(tiles[3].target, SidebarItem::problem("orphan"));
        // Plain HTTP and the security headers: green and inert at 0, clickable above.
        EXPECT_TRUE(tiles[6].good());
        EXPECT_EQ(tiles[6].detail, QStringLiteral("keine http-URL im Bestand"));
        EXPECT_FALSE(tiles[6].target.has_value());
        EXPECT_TRUE(tiles[7].good());
        EXPECT_EQ(tiles[7].detail, QStringLiteral("alle geprüften Header gesetzt"));
        // Three plain HTTP URLs of three in total give the 100,0 % below, and the same figure
        // turns the tile from good news into a link to those rows.
        stats.plainHTTP = 3;
        stats.securityHeaderIssues = 1;
        // A rendered count above 0 is what adds the ninth tile. It comes last, so the first eight
        // keep their positions.
        stats.rendered = 1;
        stats.newLinksFromRendering = 4200;
        tiles = overview::tiles(stats);
        ASSERT_EQ(tiles.size(), 9u);
        EXPECT_FALSE(tiles[6].good());
        EXPECT_EQ(tiles[6].detail, QStringLiteral("100,0") + nbsp + QStringLiteral("%"));
        EXPECT_EQ(tiles[6].target, SidebarItem::slice(URLStore::Filter::plainHTTP()));
        EXPECT_EQ(tiles[7].target, SidebarItem::problem("securityHeaders"));
        EXPECT_EQ(tiles[8].label, QStringLiteral("Gerendert"));
        EXPECT_EQ(tiles[8].detail, QStringLiteral("4.200 Links nur so gefunden"));
    });
}

TEST(OverviewTexts, TransferredBytesUseTheBinaryLoadFormat) {
    underEveryProcessLocale([] {
        struct Case {
            const char* name;
            std::int64_t total;
            std::uint64_t bytes;
            const char* value;
            const char* detail;
        };
        // Units change at 1024, so 1000 bytes remain bytes. 1,572,864 is 1.5 x 1,048,576, and half
        // of it is 768 x 1024. 1,000,000 / 1024 is 976.6, hence 977 KB. The decimal point stays a
        // point under de_DE too, and an empty store has a mean of 0 B.
        for (const Case& c : {Case{"empty store", 0, 0, "0 B", "Ø 0 B je URL"},
                              Case{"three small answers", 3, 1000, "1000 B", "Ø 333 B je URL"},
                              Case{"one and a half mebibytes", 2, 1'572'864, "1.50 MB", "Ø 768 KB je URL"},
                              Case{"binary steps, not decimal", 1, 1'000'000, "977 KB", "Ø 977 KB je URL"}}) {
            SCOPED_TRACE(c.name);
            OverviewStats stats = statsOf(c.total);
            stats.totalBytes = c.bytes;
            const overview::TileSpec tile = overview::tiles(stats)[5];
            EXPECT_EQ(tile.label, QStringLiteral("Übertragen"));
            EXPECT_EQ(tile.value, QString::fromUtf8(c.value));
            EXPECT_EQ(tile.detail, QString::fromUtf8(c.detail));
        }
    });
}

// The noindex figure counts every noindex row (documents flagged by header too), so its share is
// taken of all URLs: over the HTML pages alone it could pass 100 %.
TEST(OverviewTexts, NoindexShareNeverPassesTheWhole) {
    underEveryProcessLocale([] {
        struct Case {
            const char* name;
            std::int64_t total, html, noindex;
            QString detail;
        };
        // In the first case 3 of 4 URLs give 75 %, while 3 over the single HTML page would give
        // 300 %. In the second case both ways give 50 %. A total of 0 gives the dash.
        for (const Case& c : {Case{"one page, three noindex documents", 4, 1, 3, "75,0" + nbsp + "% aller URLs"},
                              Case{"half the pages", 10, 10, 5, "50,0" + nbsp + "% aller URLs"},
                              Case{"nothing crawled", 0, 0, 0, QStringLiteral("– aller URLs")}}) {
            SCOPED_TRACE(c.name);
            OverviewStats stats = statsOf(c.total);
            stats.htmlCount = c.html;
            stats.noindex = c.noindex;
            const overview::TileSpec tile = overview::tiles(stats)[2];
            EXPECT_EQ(tile.label, QStringLiteral("Auf noindex"));
            EXPECT_EQ(tile.detail, c.detail);
            EXPECT_EQ(tile.target, SidebarItem::slice(URLStore::Filter::noindex()));
        }
    });
}

TEST(OverviewTexts, SegmentRowsShareColourAndMean) {
    underEveryProcessLocale([] {
        using Metrics = store::Segmentation::SegmentMetrics;
        // Builds one segment's metrics with its errors counted as 4xx only. The time is a sum over
        // the rows, and the mean is worked out by the code under test.
        const auto metrics = [](const char* name, std::int64_t urls, std::int64_t errors, std::int64_t timeSum) {
            Metrics m;
            m.name = name;
            m.urls = urls;
            m.status4xx = errors;
            m.responseTimeSumMS = timeSum;
            return m;
        };
        // The shares lie on both sides of the orange limit: 5 of 100 is 5.0 %, 4 of 100 is 4.0 %
        // and 1 of 21 is 4.76 %. "Shop" has no URLs and is dropped, so rows[1] is "A" and rows[2]
        // is "B".
        const auto rows = overview::segmentRows({metrics("Blog", 100, 5, 0), metrics("Shop", 0, 0, 0),
                                                 metrics("A", 100, 4, 0), metrics("B", 21, 1, 0),
                                                 metrics("Rest", 2, 0, 1005)});
        ASSERT_EQ(rows.size(), 4u);  // the empty entry is left out
        EXPECT_EQ(rows[0].name, QStringLiteral("Blog"));
        EXPECT_EQ(rows[0].share, QStringLiteral("5,0") + nbsp + QStringLiteral("%"));
        // Orange starts at 5 % or just below it. Row 2 prints as 4,8 and is still plain.
        EXPECT_TRUE(rows[0].shareOrange);
        EXPECT_FALSE(rows[1].shareOrange);
        EXPECT_FALSE(rows[2].shareOrange);
        EXPECT_EQ(rows[2].share, QStringLiteral("4,8") + nbsp + QStringLiteral("%"));
        EXPECT_EQ(rows[3].name, QStringLiteral("Rest"));
        // 1005 ms over 2 URLs is 502.5, which half to even turns into 502.
        EXPECT_EQ(rows[3].meanMS, QStringLiteral("502"));
    });
}

TEST(OverviewTexts, TopProblemsRankBySeverityThenCountInCatalogueOrder) {
    std::vector<const ProblemRule*> critical, warning, notice;
    // Sorts the catalogue into three lists by default severity and keeps its order within each.
    // The test then picks rules by position and needs no rule ids of its own.
    for (const ProblemRule& rule : ProblemRule::all()) {
        (rule.defaultSeverity == Severity::critical  ? critical
         : rule.defaultSeverity == Severity::warning ? warning
                                                     : notice)
            .push_back(&rule);
    }
    // The indices used below reach critical[1], warning[3] and notice[1]. Reading past the end of
    // a vector is undefined, so the sizes are asserted before the first access.
    ASSERT_GE(critical.size(), 2u);
    ASSERT_GE(warning.size(), 4u);
    ASSERT_GE(notice.size(), 2u);
    const auto ids = [](const std::vector<overview::TopProblem>& top) {
        std::vector<std::string> result;
        for (const auto& entry : top) result.push_back(entry.rule->id);
        return result;
    };

    // Seven flagged rules give five; a critical one with 1 row above a warning one with 10,000.
    std::map<std::string, std::int64_t> problems{{critical[0]->id, 1},   {warning[0]->id, 10'000},
                                                 {warning[1]->id, 50},   {warning[2]->id, 50},
                                                 {notice[0]->id, 9'000}, {notice[1]->id, 7},
                                                 {warning[3]->id, 0},    {critical[1]->id, 3}};
    // Severity comes first, then the count, so critical[1] with 3 precedes critical[0] with 1. The
    // two warnings with 50 rows tie and keep the catalogue's order. warning[3] has 0 rows and does
    // not take part, and both notices fall to the limit of five.
    std::vector<overview::TopProblem> top = overview::topProblemRules(problems, {});
    EXPECT_EQ(ids(top), (std::vector<std::string>{critical[1]->id, critical[0]->id, warning[0]->id, warning[1]->id,
                                                   warning[2]->id}));

    // A notice rule raised to critical ranks with the critical ones; a disabled rule is absent.
    ProblemRuleSettings settings;
    settings[notice[0]->id] = ProblemRuleSetting{true, Severity::critical, std::nullopt};
    settings[warning[0]->id] = ProblemRuleSetting{false, Severity::warning, std::nullopt};
    top = overview::topProblemRules(problems, settings);
    // notice[0] leads with its 9,000 rows once it is critical. Without warning[0] six flagged
    // rules remain, so notice[1] is still cut off.
    EXPECT_EQ(ids(top), (std::vector<std::string>{notice[0]->id, critical[1]->id, critical[0]->id, warning[1]->id,
                                                   warning[2]->id}));
    // The entry carries the severity from the settings, not the rule's default.
    EXPECT_EQ(top[0].severity, Severity::critical);

    // A known rule with 0 rows and an id that no rule has are both skipped, so nothing is left to
    // list.
    EXPECT_TRUE(overview::topProblemRules({{warning[3]->id, 0}, {"keineRegel", 5}}, {}).empty());
}

TEST(OverviewTexts, DepthSummaryStatusTargetsAndResponseTexts) {
    underEveryProcessLocale([] {
        using Bins = std::vector<OverviewStats::DepthBin>;
        // Of 100 rows, 10 are reached at level 0, 80 by level 1 and 95 by level 2, so level 2 is
        // the first to hold 90 %.
        EXPECT_EQ(overview::tiefenZusammenfassung(Bins{{0, 10}, {1, 70}, {2, 15}, {3, 5}}),
                  QStringLiteral("90 % bis Ebene 2"));
        // Level 0 holds exactly 90 of 100, so the limit counts as reached when it is met, not only
        // when it is passed.
        EXPECT_EQ(overview::tiefenZusammenfassung(Bins{{0, 90}, {1, 10}}), QStringLiteral("90 % bis Ebene 0"));
        EXPECT_EQ(overview::tiefenZusammenfassung(Bins{}), std::nullopt);
        // Bins may exist and still hold no rows. That counts as no data, like an empty list.
        EXPECT_EQ(overview::tiefenZusammenfassung(Bins{{0, 0}, {1, 0}}), std::nullopt);

        // The 3xx, 4xx and 5xx classes lead to their problem rules, while 2xx and "Sonstige" lead
        // to a filtered slice. A class outside this list gets no target.
        EXPECT_EQ(overview::statusTarget("2xx"), SidebarItem::slice(URLStore::Filter::status(200, 299)));
        EXPECT_EQ(overview::statusTarget("3xx"), SidebarItem::problem("3xx"));
        EXPECT_EQ(overview::statusTarget("4xx"), SidebarItem::problem("4xx"));
        EXPECT_EQ(overview::statusTarget("5xx"), SidebarItem::problem("5xx"));
        EXPECT_EQ(overview::statusTarget("Sonstige"), SidebarItem::slice(URLStore::Filter::statusOther()));
        EXPECT_EQ(overview::statusTarget("1xx"), std::nullopt);

        // A class of 1 among 1,000,000 still shows; widths past the end are the clip's business.
        EXPECT_DOUBLE_EQ(overview::statusSegmentWidth(1, 1'000'000, 500), 1.0);
        EXPECT_DOUBLE_EQ(overview::statusSegmentWidth(3, 4, 400), 300.0);
        // The bar for the remaining rows never gets narrower than 2, the bar for the lost ones
        // never narrower than 1. A total of 0 also gives the 2, without a division.
        EXPECT_DOUBLE_EQ(overview::funnelCountWidth(0, 1000, 500), 2.0);
        EXPECT_DOUBLE_EQ(overview::funnelLostWidth(1, 1'000'000, 500), 1.0);
        EXPECT_DOUBLE_EQ(overview::funnelCountWidth(640, 1000, 500), 320.0);
        EXPECT_DOUBLE_EQ(overview::funnelCountWidth(640, 0, 500), 2.0);

        OverviewStats stats = statsOf(10);
        stats.responseP50 = 120;
        stats.responseP90 = 480;
        stats.responseP99 = 2000;
        stats.averageResponseMS = 1234;
        EXPECT_EQ(overview::responseSummary(stats), QStringLiteral("p50 ≈ 120 ms · p90 ≈ 480 ms · p99 ≈ 2000 ms"));
        EXPECT_EQ(overview::responseToolTip(stats), QStringLiteral("Perzentile auf 10 ms genau. Mittelwert: 1234 ms."));
        // Without rows in the top class there is no caption, and the tooltip above ends after the
        // mean.
        EXPECT_EQ(overview::responseClampedCaption(stats), std::nullopt);
        // The count of 1500 is grouped with a dot in both texts, while the mean of 1234 ms in the
        // same tooltip is not.
        stats.responseClamped = 1500;
        EXPECT_EQ(overview::responseToolTip(stats),
                  QStringLiteral("Perzentile auf 10 ms genau. Mittelwert: 1234 ms. 1.500 URLs liegen über der "
                                 "Messgrenze von 41 s und stecken in der obersten Klasse."));
        EXPECT_EQ(overview::responseClampedCaption(stats),
                  QStringLiteral("1.500 URLs über 41 s — in der obersten Klasse zusammengefasst, p99 ist dort eine "
                                 "Untergrenze."));

        std::vector<OverviewStats::StatusBucket> buckets{{"2xx", 3, Tone::green}, {"4xx", 1, Tone::red}};
        // The function gets no total, so the shares come from the buckets' own sum: 3 and 1 of 4.
        EXPECT_EQ(overview::statusAccessibleText(buckets),
                  QStringLiteral("2xx: 3, 75,0") + nbsp + QStringLiteral("%, 4xx: 1, 25,0") + nbsp + QStringLiteral("%"));
    });
}

class OverviewViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preferences are cleared before and after each test, because some tests switch a rule
        // off or set segments and the next one must not start with that.
        testing::clearPreferences();
        MainWindowModel::Environment environment;
        environment.timer = timer;
        // The environment takes plain pointers to these two members, so they have to outlive the
        // model.
        environment.dialogs = &dialogs;
        environment.desktop = &desktop;
        model = std::make_unique<MainWindowModel>(environment);
    }
    void TearDown() override {
        // The view is built on a reference to the model and has to go first.
        view.reset();
        model.reset();
        testing::clearPreferences();
    }

    // Replaces the view of an earlier call, so pointers to its widgets must not be used
    // afterwards. It returns once the window is exposed and the layout is settled, so sizes can be
    // read right away.
    OverviewView& makeView(int width = 900, int height = 1400) {
        view = std::make_unique<OverviewView>(*model);
        view->resize(width, height);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        return *view;
    }
    static void settle() {
        testing::pumpEvents(5);
        // Laying out one widget can post a new layout request for another, so one round may leave
        // nested widgets at old sizes. Three rounds carry the change through.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }
    std::vector<overview::Tile*> visibleTiles() const {
        std::vector<overview::Tile*> result;
        for (auto* tile : view->findChildren<overview::Tile*>()) {
            // Tiles that are not needed can stay as hidden children, so they are filtered out.
            // isVisibleTo asks about visibility relative to the view and does not depend on the
            // window being on screen.
            if (tile->isVisibleTo(view.get())) result.push_back(tile);
        }
        return result;
    }
    // Finds rows by object name and keeps the order of the children, which the tests rely on when
    // they index the result.
    std::vector<overview::ClickableRow*> visibleRows(const char* name) const {
        std::vector<overview::ClickableRow*> result;
        for (auto* row : view->findChildren<overview::ClickableRow*>(QString::fromLatin1(name))) {
            if (row->isVisibleTo(view.get())) result.push_back(row);
        }
        return result;
    }
    static QString childText(const QWidget* row, const char* name) {
        const auto* label = row->findChild<QLabel*>(QString::fromLatin1(name));
        return label != nullptr ? label->text() : QStringLiteral("<none>");
    }
    // Also finds hidden cards, so a result other than null does not mean that the card is shown.
    // Callers check visibility on their own.
    overview::Card* card(const QString& title) const {
        for (auto* found : view->findChildren<overview::Card*>()) {
            if (found->title() == title) return found;
        }
        return nullptr;
    }
    // Clicks and lets the deferred selection run.
    void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton);
        testing::pumpEvents(5);
    }

    // A dashboard with 2xx, 4xx and 5xx rows, for the look.
    void adoptStatusRows() {
        auto urls = std::make_shared<URLStore>();
        // Four of six rows answer 200, one 404 and one 503. The status bar is therefore green up
        // to 67 % of its width, red up to 83 % and purple after that, which the look test samples.
        const std::pair<const char*, std::int16_t> pages[] = {{"/", 200},  {"/a", 200},    {"/b", 200},
                                                              {"/c", 200}, {"/weg", 404}, {"/kaputt", 503}};
        auto findings = std::make_shared<store::PageFindings>();
        for (const auto& [path, status] : pages) {
            URLStore::Incoming incoming;
            incoming.host = "shop.test";
            incoming.path = path;
            incoming.statusCode = status;
            incoming.flags = store::URLFlags::isHTML;
            incoming.responseTimeMS = 80;
            urls->append(incoming);
            // Each URL gets its own row of findings, so both stores have the same number of rows
            // in the same order.
            findings->appendRow({});
        }
        auto graph = std::make_shared<store::LinkGraph>(store::LinkGraph::Mode::full);
        // The graph has no links, but its index is still finalized for the full number of URLs
        // before the model receives it.
        graph->finalizeIndex(static_cast<std::int64_t>(urls->count()));
        model->adoptCrawl(urls, findings, graph, {}, {}, QStringLiteral("Start"));
        testing::pumpEvents(5);
    }

    // Shared with the environment, unlike the two objects below, which it only points to.
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    testing::ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    // Declared after the objects it points to and before the view, so that even without TearDown
    // the members would be destroyed in the right order.
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<OverviewView> view;
};

TEST_F(OverviewViewTest, BeforeAnyCountedRowOnlyTheEmptyStateShows) {
    OverviewView& dashboard = makeView();
    const auto* title = dashboard.findChild<UnavailableContent*>()->findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Noch kein Crawl"));
    EXPECT_EQ(dashboard.findChild<UnavailableContent*>()->description(),
              QStringLiteral("Start-URL eingeben und \u201ECrawlen\u201C drücken."));
    EXPECT_EQ(dashboard.findChild<UnavailableContent*>()->symbol(), "safari");
    EXPECT_TRUE(visibleTiles().empty());
    // The minimum width holds for the empty state as well, not only for the dashboard.
    EXPECT_GE(dashboard.minimumWidth(), 520);
    // The first counted rows bring the dashboard, a reset takes it away again.
    model->setOverview(statsOf(4));
    settle();
    EXPECT_FALSE(title->isVisible());
    EXPECT_EQ(visibleTiles().size(), 8u);
    // An empty OverviewStats counts no rows, which brings the empty state back. The tests that
    // loop over the locales end each pass the same way.
    model->setOverview(OverviewStats{});
    settle();
    EXPECT_TRUE(title->isVisible());
}

TEST_F(OverviewViewTest, TilesShowTheirFiguresColoursAndTargets) {
    underEveryProcessLocale([&] {
        OverviewStats stats = statsOf(3);
        stats.totalBytes = 1000;
        stats.hostCount = 3;
        stats.external = 2;
        // The model is filled before the view exists, so the view has to take the current figures
        // when it is built and not only on a later change.
        model->setOverview(stats);
        makeView();
        std::vector<overview::Tile*> tiles = visibleTiles();
        ASSERT_EQ(tiles.size(), 8u);
        EXPECT_EQ(tiles[0]->detail(), QStringLiteral("3 Hosts · 2 extern"));
        EXPECT_EQ(tiles[5]->detail(), QStringLiteral("Ø 333 B je URL"));
        overview::Tile* https = tiles[6];
        EXPECT_EQ(https->label(), QStringLiteral("Nicht über HTTPS"));
        EXPECT_EQ(https->value(), QStringLiteral("0"));
        // The colour is read from the label's palette and compared with the tone under the view's
        // palette, so the check holds for a light and a dark theme.
        EXPECT_EQ(https->valueLabel()->palette().color(QPalette::WindowText), toneColor(Tone::green, view->palette()));
        EXPECT_EQ(https->detail(), QStringLiteral("keine http-URL im Bestand"));
        // A figure that is good news leads nowhere, so the tile drops the click, the tooltip and
        // the chevron together.
        EXPECT_FALSE(https->clickable());
        EXPECT_TRUE(https->toolTip().isEmpty());
        EXPECT_FALSE(https->hasChevron());
        // "Verwaist" at 0: primary, and its click selects the rule.
        EXPECT_EQ(tiles[3]->valueLabel()->palette().color(QPalette::WindowText),
                  toneColor(Tone::primary, view->palette()));
        EXPECT_TRUE(tiles[3]->hasChevron());
        EXPECT_EQ(tiles[3]->toolTip(), QStringLiteral("Zeigt die betroffenen Zeilen im Grid."));
        click(tiles[3]);
        EXPECT_EQ(model->selection(), SidebarItem::problem("orphan"));

        // A live refresh updates the same tiles in place; a rendered row adds the ninth.
        stats.plainHTTP = 2;
        stats.rendered = 1;
        model->setOverview(stats);
        settle();
        EXPECT_EQ(visibleTiles().size(), 9u);
        // The same pointer proves that the refresh reused the widget. The checks and the click
        // below go through it and need it to be alive.
        EXPECT_EQ(visibleTiles()[6], https);
        EXPECT_EQ(https->valueLabel()->palette().color(QPalette::WindowText), toneColor(Tone::primary, view->palette()));
        EXPECT_TRUE(https->clickable());
        click(https);
        EXPECT_EQ(model->selection(), SidebarItem::slice(URLStore::Filter::plainHTTP()));
        // The model lives on through all three locale passes. Dropping the view and emptying the
        // figures lets the next pass start as the first one did.
        view.reset();
        model->setOverview(OverviewStats{});
    });
}

TEST_F(OverviewViewTest, FunnelRowsShowLossesAndLeadToTheLostRows) {
    underEveryProcessLocale([&] {
        // The five stages are 1000, 1000, 1000, 700 and 640, so rows 1 and 2 lose nothing, row 3
        // loses 300 and row 4 loses 60.
        OverviewStats stats = statsOf(1000);
        stats.htmlCount = 1000;
        stats.htmlOKCount = 1000;
        stats.indexable = 700;
        stats.selfCanonicalCount = 640;
        model->setOverview(stats);
        makeView();
        overview::Card* funnel = card(QStringLiteral("Indexierbarkeit"));
        ASSERT_NE(funnel, nullptr);
        EXPECT_EQ(funnel->summary(), QStringLiteral("640 von 1.000 URLs · 64,0") + nbsp + QStringLiteral("%"));
        const auto rows = visibleRows("funnelRow");
        ASSERT_EQ(rows.size(), 5u);
        // "Gecrawlt" and a stage without loss are inert.
        EXPECT_FALSE(rows[0]->clickable());
        EXPECT_EQ(childText(rows[0], "funnelLoss"), QString());
        EXPECT_FALSE(rows[1]->clickable());
        EXPECT_FALSE(rows[2]->clickable());
        EXPECT_EQ(childText(rows[3], "funnelLoss"), QStringLiteral("\u2212 300 auf noindex oder extern"));
        EXPECT_EQ(childText(rows[3], "funnelCount"), QStringLiteral("700"));
        EXPECT_EQ(rows[3]->toolTip(), QStringLiteral("Zeigt die 300 Zeilen im Grid, die hier wegfallen."));
        EXPECT_EQ(rows[3]->accessibleName(),
                  QStringLiteral("Indexierbar: 700 URLs, 300 weniger als auf der Stufe davor, auf noindex oder extern"));
        const auto* bar = rows[3]->findChild<overview::Bars*>(QStringLiteral("funnelBar"));
        ASSERT_NE(bar, nullptr);
        const auto pieces = bar->pieces();
        // A stage with a loss is drawn as two pieces, the rows kept and the rows lost: 700 and 300
        // of 1000. Both are far wider than the minimum widths, so the plain proportion must hold.
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_NEAR(pieces[0].width, 0.7 * bar->width(), 0.001);
        EXPECT_NEAR(pieces[1].width, 0.3 * bar->width(), 0.001);
        click(rows[3]);
        // The filter is taken from the funnel itself, so this checks that the click passes it on
        // and does not repeat its definition.
        const auto lost = stats.funnel()[3].lossFilter;
        ASSERT_TRUE(lost.has_value());
        EXPECT_EQ(model->selection(), SidebarItem::slice(*lost));
        view.reset();
        model->setOverview(OverviewStats{});
    });
}

TEST_F(OverviewViewTest, TopProblemsListRulesWithCountsSharesAndTargets) {
    const ProblemRule* fourHundreds = ProblemRule::rule("4xx");
    ASSERT_NE(fourHundreds, nullptr);
    model->setOverview(statsOf(200));
    makeView();
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("noProblems"))->isVisibleTo(view.get()));
    EXPECT_TRUE(visibleRows("problemRow").empty());

    SidebarCounts counts;
    // The overview says 200 URLs, but the counts say 0. The dash below shows that the share is
    // taken from the total in the counts.
    counts.total = 0;
    counts.problems = {{"4xx", 50}, {"5xx", 2}};
    model->setCounts(counts);
    settle();
    auto rows = visibleRows("problemRow");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("noProblems"))->isVisibleTo(view.get()));
    EXPECT_EQ(childText(rows[0], "problemTitle"), QString::fromStdString(fourHundreds->title));
    EXPECT_EQ(childText(rows[0], "problemCount"), QStringLiteral("50"));
    EXPECT_EQ(childText(rows[0], "problemShare"), QStringLiteral("–"));
    counts.total = 200;
    model->setCounts(counts);
    settle();
    // The rows are looked up again after each change, since this test does not count on the
    // widgets being reused.
    rows = visibleRows("problemRow");
    EXPECT_EQ(childText(rows[0], "problemShare"), QStringLiteral("25,0") + nbsp + QStringLiteral("%"));
    // The largest count fills the bar, the others follow its scale.
    const auto* first = rows[0]->findChild<overview::Bars*>(QStringLiteral("problemBar"));
    const auto* second = rows[1]->findChild<overview::Bars*>(QStringLiteral("problemBar"));
    EXPECT_NEAR(first->pieces()[0].width, first->width(), 0.001);
    // The scale is the largest count, 50, and not the total. A count of 2 fills 4 % of the bar, 12
    // of 300 points for example, and never less than 2.
    EXPECT_NEAR(second->pieces()[0].width, std::max(2.0, 2.0 * second->width() / 50), 0.001);
    // Switching the rule off drops it at once.
    model->problemRuleStore().setEnabled(false, *fourHundreds);
    settle();
    rows = visibleRows("problemRow");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->toolTip(), QStringLiteral("Zeigt die betroffenen Zeilen im Grid."));
    click(rows[0]);
    EXPECT_EQ(model->selection(), SidebarItem::problem("5xx"));
}

TEST_F(OverviewViewTest, StatusLegendChartsAndSegmentsFollowTheModel) {
    underEveryProcessLocale([&] {
        OverviewStats stats = statsOf(100);
        stats.statusBuckets = {{"2xx", 90, Tone::green}, {"5xx", 9, Tone::purple}, {"Sonstige", 1, Tone::gray}};
        stats.depthHistogram = {{0, 1}, {1, 89}, {2, 10}};
        stats.responseHistogram = {{"< 50 ms", 60}, {"50–100 ms", 40}};
        stats.responseClamped = 0;
        model->setOverview(stats);
        makeView();
        auto legend = visibleRows("legendRow");
        ASSERT_EQ(legend.size(), 3u);
        EXPECT_EQ(childText(legend[0], "legendLabel"), QStringLiteral("2xx"));
        EXPECT_EQ(childText(legend[0], "legendShare"), QStringLiteral("90,0") + nbsp + QStringLiteral("%"));
        EXPECT_EQ(legend[0]->toolTip(), QStringLiteral("Zeigt diese Statusklasse im Grid."));
        EXPECT_NE(card(QStringLiteral("Status-Verteilung")), nullptr);
        // Levels 0 and 1 hold 1 + 89 of 100 rows, which meets the 90 % exactly.
        EXPECT_EQ(card(QStringLiteral("Klicktiefe"))->summary(), QStringLiteral("90 % bis Ebene 1"));
        auto* depth = view->findChild<DepthChart*>();
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->categories(), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
        auto* response = view->findChild<ResponseChart*>();
        ASSERT_NE(response, nullptr);
        EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("clampedCaption"))->isVisibleTo(view.get()));
        // No crawl has been adopted, so there are no segments to show. The card exists all the
        // same and is hidden.
        EXPECT_FALSE(card(QStringLiteral("Segmente"))->isVisibleTo(view.get()));

        // A live refresh keeps the charts and takes the new figures.
        stats.depthHistogram.push_back({3, 7});
        stats.responseClamped = 2;
        model->setOverview(stats);
        settle();
        EXPECT_EQ(view->findChild<DepthChart*>(), depth);
        // The new bin arrives in the same chart object, so its earlier state must be replaced and
        // not added to.
        EXPECT_EQ(depth->counts(), (std::vector<std::int64_t>{1, 89, 10, 7}));
        EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("clampedCaption"))->isVisibleTo(view.get()));
        EXPECT_TRUE(response->toolTip().endsWith(QStringLiteral("in der obersten Klasse.")));

        // This row was fetched before the refresh, so the click also needs the legend to have kept
        // its widgets.
        click(legend[1]);
        EXPECT_EQ(model->selection(), SidebarItem::problem("5xx"));
        view.reset();
        model->setOverview(OverviewStats{});
    });
}

TEST_F(OverviewViewTest, SegmentsCountTheGridsRows) {
    adoptStatusRows();
    CrawlSettings settings = model->crawlSettingsStore().settings();
    // "Kaputt" matches one row and "Shop" none. The nameless segment would match "/a", yet it is
    // ignored and that row falls to "Rest", which therefore counts five of the six.
    settings.segments = {{.name = "Kaputt", .pathPrefix = "/kaputt"}, {.name = "Shop", .pathPrefix = "/shop"},
                         {.name = "", .pathPrefix = "/a"}};
    model->crawlSettingsStore().setSettings(settings);
    makeView();
    overview::Card* segments = card(QStringLiteral("Segmente"));
    ASSERT_NE(segments, nullptr);
    EXPECT_TRUE(segments->isVisibleTo(view.get()));
    QStringList names;
    for (auto* label : segments->findChildren<QLabel*>(QStringLiteral("segmentName"))) {
        if (label->isVisibleTo(view.get())) names << label->text();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Kaputt"), QStringLiteral("Rest")}));
    // One 503 among one row: an error share of 100 % in orange; the rest has none.
    QList<QLabel*> figures;
    for (auto* label : segments->findChildren<QLabel*>(QStringLiteral("segmentFigure"))) {
        if (label->isVisibleTo(view.get())) figures << label;
    }
    // Two visible rows with four figures each: 0 to 3 belong to "Kaputt", 4 to 7 to "Rest". The
    // third figure of a row is its error share.
    ASSERT_EQ(figures.size(), 8);
    EXPECT_EQ(figures[2]->text(), QStringLiteral("100,0") + nbsp + QStringLiteral("%"));
    EXPECT_EQ(figures[2]->palette().color(QPalette::WindowText), toneColor(Tone::orange, view->palette()));
    EXPECT_EQ(figures[0]->text(), QStringLiteral("1"));
    EXPECT_EQ(figures[4]->text(), QStringLiteral("5"));
    EXPECT_EQ(figures[5]->text(), QStringLiteral("1"));
    // "Rest" holds the 404 among its five rows, a share of 20 %, so its figure is orange as well.
    EXPECT_EQ(figures[6]->palette().color(QPalette::WindowText), toneColor(Tone::orange, view->palette()));
    // The grid's search narrows the segments too.
    model->changeSearchText(QStringLiteral("kaputt"));
    // The search is run explicitly, so the result does not depend on when a delayed search would
    // start.
    model->runSearchNow();
    settle();
    names.clear();
    for (auto* label : segments->findChildren<QLabel*>(QStringLiteral("segmentName"))) {
        if (label->isVisibleTo(view.get())) names << label->text();
    }
    // Only "/kaputt" matches the search. "Rest" is left without rows and disappears instead of
    // showing 0.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Kaputt")}));
}

TEST_F(OverviewViewTest, TheColumnKeepsItsWidthsAndStaysCentred) {
    model->setOverview(statsOf(10));
    makeView(1400, 900);
    const auto* column = view->findChild<QWidget*>(QStringLiteral("overviewColumn"));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->width(), 1080);
    const auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("overviewScroll"));
    // The free space is measured in the viewport, so a scroll bar does not count. With a viewport
    // of 1400 there are 320 left and the column starts at 160. An odd remainder explains the
    // tolerance of 1.
    const int free = scroll->viewport()->width() - 1080;
    EXPECT_NEAR(column->x(), free / 2, 1);
    // 400 is below the minimum width, so the view has to refuse it and stay at 520 or more.
    view->resize(400, 900);
    settle();
    EXPECT_GE(view->width(), 520);
    // The column and a margin of 20 on either side still fill the minimum width.
    EXPECT_GE(column->width() + 2 * 20, 520);
}

TEST_F(OverviewViewTest, LookDepthChartDrawsItsBars) {
    DepthChart chart;
    chart.setBins({{0, 1}, {1, 40}, {2, 25}, {3, 8}});
    QPalette palette = chart.palette();
    // White, grey and black have no saturation. With a white background, text and grid lines in
    // such tones are not counted below, and the bars are.
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    chart.setPalette(palette);
    chart.setBackgroundBrush(Qt::white);
    chart.resize(480, 150);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    settle();
    const QImage image = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Saved before the count, so the picture is there to look at when the check fails.
    image.save(testing::lookFile(QStringLiteral("overview-depth-chart.png")));
    int coloured = 0;
    int counted = 0;
    // Bars grow from the bottom, so the lower half is where they cover the most.
    for (int y = image.height() / 2; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            ++counted;
            if (pixel.saturation() > 60) ++coloured;
        }
    }
    // At least 5 % of the pixels must be coloured, written in whole numbers. A picture of 480 x
    // 150 has 36,000 pixels in its lower half and needs 1,800.
    EXPECT_GE(coloured * 100, counted * 5) << coloured << " of " << counted;
}

TEST_F(OverviewViewTest, LookStatusBarAndGoodNewsTile) {
    adoptStatusRows();
    makeView(900, 1400);
    auto* bar = view->findChild<overview::Bars*>(QStringLiteral("statusBar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    view->grab().save(testing::lookFile(QStringLiteral("overview-dashboard.png")));
    const QImage image = bar->grab().toImage();
    const int y = image.height() / 2;
    // The samples lie inside the three pieces: 10 % in the green, 75 % in the red between 67 % and
    // 83 %, and the last one a few pixels before the right end.
    const QColor left = image.pixelColor(image.width() / 10, y);
    const QColor middle = image.pixelColor(static_cast<int>(image.width() * 0.75), y);
    const QColor right = image.pixelColor(image.width() - 4, y);
    // The pieces are filled with one flat colour, so the comparison is exact.
    EXPECT_EQ(left, toneColor(Tone::green, bar->palette()));
    EXPECT_EQ(middle, toneColor(Tone::red, bar->palette()));
    EXPECT_EQ(right, toneColor(Tone::purple, bar->palette()));

    overview::Tile* https = nullptr;
    for (auto* tile : visibleTiles()) {
        if (tile->label() == QStringLiteral("Nicht über HTTPS")) https = tile;
    }
    ASSERT_NE(https, nullptr);
    const QImage value = https->valueLabel()->grab().toImage();
    int green = 0;
    const QColor expected = toneColor(Tone::green, https->palette());
    for (int py = 0; py < value.height(); ++py) {
        for (int px = 0; px < value.width(); ++px) {
            const QColor pixel = value.pixelColor(px, py);
            // The edges of the digit are blended with the background, so few pixels have the exact
            // green. The hue may differ by less than 20 degrees, and the saturation limit drops
            // pixels that are nearly grey.
            if (std::abs(pixel.hue() - expected.hue()) < 20 && pixel.saturation() > 80) ++green;
        }
    }
    // The value is the single digit 0, so a handful of green pixels is enough to show the colour
    // was really painted.
    EXPECT_GT(green, 5);
}

}  // namespace
}  // namespace pelmora
