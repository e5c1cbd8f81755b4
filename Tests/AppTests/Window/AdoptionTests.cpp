// Adoption of a data set, the row-index rebuild and its threshold, opening project documents,
// the document reception queue, the derived loads and the green-hosting check of the window.
// Time is a manual timer and clock throughout; only worker results are waited for.
#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include <TesselEngine/SitemapSnapshot.h>
#include <TesselIntegrations/IntegrationError.h>
#include <TesselNet/Clock.h>
#include <TesselStore/CrawlSnapshot.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "TesselNetTests/Support.h"
#include "AppTestSupport.h"
#include <DataGrid/URLTableController.h>
#include <Documents/DokumentEmpfang.h>
#include <Integrations/GreenHostCheck.h>
#include <LinkMap/LinkScoreCache.h>
#include <Window/MainWindowModel.h>
#include <Structure/StructureController.h>
#include <Common/ManualTaskTimer.h>
#include <Common/Preferences.h>
#include <DataGrid/RowMetricsCache.h>
#include <System/ScriptingBridge.h>
#include <Reports/SitemapController.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using tessel::core::GreenHostStatus;
using tessel::store::LinkGraph;
using tessel::store::PageFindings;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;

// Sits between the operation and the row count of the status line. Tests compare the line up to
// this separator with startsWith, so the measured time at the end stays out of the comparison.
const QString middot = QStringLiteral(" \u00B7 ");

// A window model without widgets, built on time that moves only when a test moves it. The timer
// and the clock are shared with the model, so a test can call advance on the very timer the model
// waits on.
struct Window {
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::shared_ptr<tessel::net::ManualClock> clock = std::make_shared<tessel::net::ManualClock>();
    std::unique_ptr<MainWindowModel> model;

    Window() {
        // The timer is tied to the clock before the model is built, so the model starts out with
        // one manual time for both its pauses and its measured durations.
        timer->setClock(clock);
        MainWindowModel::Environment environment;
        environment.timer = timer;
        environment.clock = clock;
        model = std::make_unique<MainWindowModel>(environment);
    }
};

// The three parts of a crawl that belong together by row number: row i of the store, row i of the
// findings and node i of the graph describe the same page. They are held by shared pointers, so a
// temporary DataSet can be adopted and then go out of scope.
struct DataSet {
    std::shared_ptr<URLStore> store = std::make_shared<URLStore>();
    std::shared_ptr<PageFindings> findings = std::make_shared<PageFindings>();
    std::shared_ptr<LinkGraph> graph = std::make_shared<LinkGraph>(LinkGraph::Mode::full);

    // `rows` HTML rows on `hosts` (row i on host i % hosts.size()), titles "Seite <i>".
    static DataSet make(std::int64_t rows, const std::vector<std::string>& hosts = {"shop.test"}) {
        DataSet data;
        // Paths and titles are numbered alike, which lets the tests predict matches and sort
        // order. Hosts repeat in turn: six rows on three hosts put rows 0 and 3 on the first, 1
        // and 4 on the second, 2 and 5 on the third. The host list must not be empty, because its
        // size is the divisor.
        for (std::int64_t i = 0; i < rows; ++i) {
            URLStore::Incoming row;
            row.host = hosts[static_cast<std::size_t>(i) % hosts.size()];
            row.path = "/seite-" + std::to_string(i);
            row.title = "Seite " + std::to_string(i);
            row.statusCode = 200;
            row.flags = URLFlags::isHTML;
            data.store->append(row);
            // One empty findings row for each store row keeps the two the same length. Without it
            // the row numbers of store and findings would no longer match.
            data.findings->appendRow({});
        }
        // No edge has been added at this point; the index is closed for the given number of rows.
        // A test that needs links replaces the graph before adopting.
        data.graph->finalizeIndex(rows);
        return data;
    }

    void adoptInto(MainWindowModel& model, const QString& reason = QStringLiteral("Übernommen")) {
        model.adoptCrawl(store, findings, graph, {}, {}, reason);
    }
};

// ---- rebuild threshold ----

struct ThresholdCase {
    // Becomes the name of the test case through the generator at the instantiation, so it may hold
    // only letters, digits and underscores and must be unique in the table.
    const char* name;
    std::int64_t rows;
    bool sort;
    std::optional<std::string> rule;  // a problem rule selected
    // The expected outcome: true when the rebuild has to wait for its pause and run on a worker,
    // false when it has to be finished by the time the call returns.
    bool deferred;
};

class RebuildThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// Row count alone does not defer a rebuild. 50,000 sorted rows and 60,000 plain rows are computed
// inside the call; 50,001 sorted rows and 60,000 rows under the imagesWithoutAlt rule wait. The
// title rule on 60,000 rows does not wait.
TEST_P(RebuildThreshold, DefersOnlyCostlyRebuildsAboveFiftyThousandRows) {
    const ThresholdCase& c = GetParam();
    Window w;
    DataSet::make(c.rows).adoptInto(*w.model);
    if (c.sort) w.model->setSortColumn(URLStore::SortColumn::title);
    if (c.rule) w.model->setSelection(SidebarItem::problem(*c.rule));
    w.model->setSearchText({});
    // The status is emptied last, after adoption, sort and selection have had the chance to write
    // to it. The checks for an empty status below can then fail only through the rebuild being
    // tested.
    w.model->setLastOperation({});

    const QString reason = QStringLiteral("Probe");
    w.model->rebuild(reason);
    if (!c.deferred) {
        // A cheap rebuild leaves no trace of being busy: the result and its status line are there
        // as soon as rebuild returns, without moving the timer.
        EXPECT_FALSE(w.model->busy().has_value());
        EXPECT_TRUE(w.model->lastOperation().startsWith(reason + middot));
        return;
    }
    // A deferred rebuild announces itself at once under its own reason, although the computation
    // has not begun.
    EXPECT_EQ(w.model->busy(), reason);
    EXPECT_TRUE(w.model->lastOperation().isEmpty()) << "nothing is computed before the pause";
    // 49 ms must not be enough and one more millisecond must be: together the two steps pin the
    // pause to exactly 50 ms.
    w.timer->advance(49ms);
    EXPECT_TRUE(w.model->lastOperation().isEmpty());
    w.timer->advance(1ms);
    // The pause is over, but the computation runs on a worker in real time, so the end has to be
    // waited for and cannot be reached by moving the timer.
    ASSERT_TRUE(testing::waitUntil([&] { return !w.model->busy().has_value(); }));
    EXPECT_TRUE(w.model->lastOperation().startsWith(reason + middot)) << w.model->lastOperation().toStdString();
}

// The first two cases lie on either side of the limit. The other three lie well above it and
// differ only in the kind of work, so they show which work counts as costly.
INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildThreshold,
    ::testing::Values(ThresholdCase{"FiftyThousandWithSort", 50'000, true, std::nullopt, false},
                      ThresholdCase{"OneMoreWithSort", 50'001, true, std::nullopt, true},
                      ThresholdCase{"SixtyThousandPlain", 60'000, false, std::nullopt, false},
                      ThresholdCase{"SixtyThousandFindingsRule", 60'000, false, std::string("imagesWithoutAlt"), true},
                      ThresholdCase{"SixtyThousandStoreRule", 60'000, false, std::string("title"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A second costly rebuild within the pause of the first replaces it. The second starts its own
// full pause: asked for at 20 ms, it is due at 70 ms.
TEST(Rebuild, OfTwoQuickCostlyRebuildsOnlyTheSecondComputes) {
    Window w;
    DataSet::make(50'001).adoptInto(*w.model);
    w.model->setSortColumn(URLStore::SortColumn::title);
    w.model->setSortAscending(false);
    // The spy is attached after the sort has been set, so its count covers the two rebuilds below
    // and nothing from the preparation.
    QSignalSpy indexes(w.model.get(), &MainWindowModel::indexChanged);

    w.model->rebuild(QStringLiteral("Erster"));
    w.timer->advance(20ms);
    w.model->rebuild(QStringLiteral("Zweiter"));
    EXPECT_EQ(w.model->busy(), QStringLiteral("Zweiter"));
    // Manual time now passes 50 ms, when the first rebuild would have been due, and ends at 70 ms,
    // when the second is. Had the first not been dropped, both would run here.
    w.timer->advance(50ms);
    ASSERT_TRUE(testing::waitUntil([&] { return !w.model->busy().has_value(); }));
    testing::pumpEvents(50);  // a stray landing of the first would come now

    EXPECT_EQ(indexes.count(), 1);
    EXPECT_TRUE(w.model->lastOperation().startsWith(QStringLiteral("Zweiter") + middot + QStringLiteral("50.001 Zeilen")))
        << w.model->lastOperation().toStdString();
    // Descending by title: "Seite 9999" sorts last ascending among the rows, so first here.
    EXPECT_EQ(w.model->store()->title(URLID{w.model->index().ids()[0]}), "Seite 9999");
}

TEST(Rebuild, StatusGroupsTheRowCountInTheUserLocale) {
    Window w;
    DataSet::make(1'234).adoptInto(*w.model);
    w.model->rebuild(QStringLiteral("Crawl abgeschlossen"));
    // The whole line can be compared here, duration included, because the manual clock stands
    // still and the measured time is therefore 0 ms.
    EXPECT_EQ(w.model->lastOperation(), QStringLiteral("Crawl abgeschlossen · 1.234 Zeilen · 0 ms"));
    EXPECT_EQ(w.model->index().count(), 1234);
}

// No data set has been adopted. The selected row 4 cannot exist, so the rebuild drops the
// selection; it writes no status line and does not stay busy.
TEST(Rebuild, EmptyStoreShowsEmptyGridAndKeepsTheStatus) {
    Window w;
    w.model->setLastOperation(QStringLiteral("vorher"));
    w.model->setSelectedID(URLID{4});
    w.model->rebuild(QStringLiteral("Leer"));
    EXPECT_TRUE(w.model->index().empty());
    EXPECT_FALSE(w.model->selectedID().has_value());
    EXPECT_EQ(w.model->lastOperation(), QStringLiteral("vorher"));
    EXPECT_FALSE(w.model->busy().has_value());
}

// The problem counts depend on the rule settings whatever is selected, so they are renewed in both
// halves. The rows shown depend on them only while a rule is selected; under the overview the
// untouched status line shows that no rebuild ran.
TEST(Rebuild, RuleSettingsRecountAlwaysAndRebuildOnlyUnderASelectedRule) {
    Window w;
    DataSet::make(5).adoptInto(*w.model);
    w.model->setSelection(SidebarItem::overview());
    w.model->setLastOperation(QStringLiteral("unverändert"));
    QSignalSpy counts(w.model.get(), &MainWindowModel::countsChanged);
    w.model->problemRuleSettingsChanged();
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(w.model->lastOperation(), QStringLiteral("unverändert"));

    w.model->setSelection(SidebarItem::problem("title"));
    w.model->problemRuleSettingsChanged();
    EXPECT_EQ(counts.count(), 2);
    // The five rows do not fall under the title rule, so the rebuilt index is empty. The status
    // line is still written, since the store itself has rows.
    EXPECT_TRUE(w.model->lastOperation().startsWith(QStringLiteral("Regeleinstellungen geändert · 0 Zeilen")))
        << w.model->lastOperation().toStdString();
}

// ---- adoption and project documents ----

// Writes a document of `rows` rows (with sitemap data when asked) and returns its file URL.
QUrl writeDocument(const QTemporaryDir& dir, const QString& name, std::int64_t rows, bool withSitemap = false) {
    DataSet data = DataSet::make(rows);
    // Stays without a value unless asked for, and the document is then written without sitemap
    // data.
    std::optional<std::vector<std::uint8_t>> sitemap;
    if (withSitemap) {
        tessel::core::NormalizedURL url{"https", "shop.test", std::nullopt, "/sitemap-seite", std::nullopt};
        // One readable address and one failed entry, so that a reader can check that both lists
        // survive the round trip through the file.
        sitemap = tessel::engine::SitemapSnapshot::encode({url}, {{7, "kaputt", "keine URL"}});
    }
    const QString path = QDir(dir.path()).filePath(name);
    // The file name is passed on in the encoding of the file system. Names with umlauts then reach
    // the same file that the returned URL points to.
    tessel::store::CrawlSnapshot::write(*data.store, *data.findings, *data.graph, sitemap,
                                        QFile::encodeName(path).toStdString());
    return QUrl::fromLocalFile(path);
}

TEST(OpenDocument, ReplacesTheDataSetAndCancelsARunningCrawl) {
    QTemporaryDir dir;
    const QString name = QStringLiteral("Mein Bestand äöü.tessel");
    const QUrl url = writeDocument(dir, name, 3, true);

    Window w;
    DataSet::make(10).adoptInto(*w.model);
    QCoreApplication::processEvents();  // this adoption's own structure load
    // Stands in for a running crawl: a task handle and a progress value are all the model knows of
    // it here, no worker is involved.
    const WindowTaskHandle crawl = w.model->makeTask();
    w.model->setCrawlTask(crawl);
    w.model->setCrawlProgress(CrawlProgress{"Crawlt", 4, 10});
    w.model->setSelection(SidebarItem::problem("title"));
    w.model->setSelectedID(URLID{2});
    w.model->setScreenshotDirectory(QStringLiteral("/tmp/bilder"));
    // Holding the old store keeps its memory in use, so the new store cannot be given the same
    // address and the later comparison of the pointers means something.
    const auto previousStore = w.model->store();
    const std::int64_t generation = w.model->storeGeneration();

    w.model->oeffneBestand(url);

    EXPECT_TRUE(crawl->isCancelled());
    EXPECT_EQ(w.model->crawlTask(), crawl) << "the task handle stays until the crawl ends";
    EXPECT_FALSE(w.model->crawlProgress().has_value());
    EXPECT_EQ(w.model->selection(), SidebarItem::allURLs());
    EXPECT_FALSE(w.model->selectedID().has_value());
    EXPECT_FALSE(w.model->screenshotDirectory().has_value());
    EXPECT_EQ(w.model->lastOperation(), QStringLiteral("Geöffnet: Mein Bestand äöü.tessel (3 Zeilen)."));
    EXPECT_NE(w.model->store(), previousStore);
    EXPECT_EQ(w.model->controller().store(), w.model->store()) << "the grid shares the store object";
    EXPECT_EQ(w.model->storeGeneration(), generation + 1);
    EXPECT_EQ(w.model->index().count(), 3);
    EXPECT_EQ(w.model->counts().total, 3);
    ASSERT_EQ(w.model->sitemapController().sitemapURLs().size(), 1u);
    EXPECT_EQ(w.model->sitemapController().sitemapURLs()[0].path, "/sitemap-seite");
    ASSERT_EQ(w.model->sitemapController().failures().size(), 1u);
    EXPECT_EQ(w.model->sitemapController().failures()[0].raw, "kaputt");

    // The structure and duplicates load follows in a later step, with its own phase.
    std::vector<std::string> phases;
    // Connected only after the document is open, so the list starts with the derived load. A
    // cleared progress is noted as a dash, which makes the end of the phase visible in the list.
    QObject::connect(w.model.get(), &MainWindowModel::crawlProgressChanged, [&] {
        phases.push_back(w.model->crawlProgress() ? w.model->crawlProgress()->phase : "-");
    });
    // The path tree and the clusters each wait their pause on the manual timer.
    ASSERT_TRUE(testing::waitUntil([&] {
        // Time is moved on in each round of the wait, because a pause that starts only after
        // earlier work has ended would be missed by a single step.
        w.timer->advance(StructureController::pause);
        return phases.size() >= 2;
    }));
    EXPECT_EQ(phases, (std::vector<std::string>{"Struktur und Duplikate", "-"}));
    ASSERT_NE(w.model->structureController().tree(), nullptr);
    EXPECT_EQ(w.model->structureController().tree()->nodeCount(), 4) << "the root and the three pages";

    // A failed open afterwards changes only the status text.
    const auto openedStore = w.model->store();
    // The missing file goes through the same call as the valid one. Rows, selection and generation
    // must all stay as the first open left them; the generation is still one above its starting
    // value, not two.
    const QString missing = QStringLiteral("Fehlt ganz ü.tessel");
    w.model->oeffneBestand(QUrl::fromLocalFile(QDir(dir.path()).filePath(missing)));
    EXPECT_TRUE(w.model->lastOperation().startsWith(QStringLiteral("Konnte Fehlt ganz ü.tessel nicht lesen: ")))
        << w.model->lastOperation().toStdString();
    EXPECT_EQ(w.model->store(), openedStore);
    EXPECT_EQ(w.model->index().count(), 3);
    EXPECT_EQ(w.model->selection(), SidebarItem::allURLs());
    EXPECT_EQ(w.model->storeGeneration(), generation + 1);
}

TEST(OpenDocument, ForeignFileIsReportedAndKeepsTheDataSet) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("fremd.tessel"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kein Crawlbestand, nur Text");
    // Closed before the window reads it, so that the text has left the buffer and is on disk.
    file.close();

    Window w;
    DataSet::make(4).adoptInto(*w.model);
    w.model->setLastOperation(QStringLiteral("vorher"));
    // Attached after the adoption, whose own store change would otherwise be counted. The count of
    // 0 then shows that the foreign file did not replace the store even for a moment.
    QSignalSpy stores(w.model.get(), &MainWindowModel::storeChanged);
    w.model->oeffneBestand(QUrl::fromLocalFile(path));
    EXPECT_TRUE(w.model->lastOperation().startsWith(QStringLiteral("Konnte fremd.tessel nicht lesen: ")));
    EXPECT_EQ(stores.count(), 0);
    EXPECT_EQ(w.model->index().count(), 4);
}

TEST(OpenDocument, UnreadableFilesAreReportedWithAGermanReasonNotACaseName) {
    QTemporaryDir dir;
    // A valid document is written first and read back as bytes, so the truncated case below is a
    // real beginning of a real document.
    const QUrl whole = writeDocument(dir, QStringLiteral("ganz.tessel"), 12);
    QFile wholeFile(whole.toLocalFile());
    ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray document = wholeFile.readAll();
    wholeFile.close();
    QByteArray noise(4096, '\0');
    std::uint32_t state = 0x9E3779B9u;  // fixed seed: the same "random" bytes every run
    for (char& byte : noise) {
        // A linear congruential step; the unsigned arithmetic wraps at 32 bits by definition, so
        // the sequence is the same on every platform. The top byte is used because the low bits of
        // such a generator repeat after short cycles.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    struct Row {
        QString file;
        std::optional<QByteArray> content;  // none: the file does not exist
        QString reason;
    };
    // Three ways to fail, each with its own reason: content of another kind, a document that
    // breaks off after 100 bytes, and a file that is not there.
    const Row rows[] = {
        {QStringLiteral("zufall.tessel"), noise, QStringLiteral("kein Pelmora-Crawlbestand")},
        {QStringLiteral("halb.tessel"), document.left(100),
         QStringLiteral("die Datei ist unvollständig oder beschädigt")},
        {QStringLiteral("fehlt.tessel"), std::nullopt, QStringLiteral("die Datei lässt sich nicht öffnen")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        const QString path = QDir(dir.path()).filePath(row.file);
        if (row.content) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*row.content);
        }
        // A new window for each row, so a status left by the previous file cannot satisfy the
        // check.
        Window w;
        w.model->oeffneBestand(QUrl::fromLocalFile(path));
        const QString status = w.model->lastOperation();
        EXPECT_TRUE(status.startsWith(QStringLiteral("Konnte ") + row.file + QStringLiteral(" nicht lesen: ") +
                                      row.reason))
            << status.toStdString();
        // Names of error cases from the code must not reach the user, not even behind the German
        // reason.
        for (const char* caseName : {"notASnapshot", "notACrawlSnapshot", "truncated", "cannotOpen",
                                     "unsupportedVersion", "corruptInternPool"}) {
            EXPECT_FALSE(status.contains(QLatin1String(caseName))) << status.toStdString();
        }
    }
}

TEST(OpenDocument, KeepsTheSearchTextAndFiltersTheOpenedRows) {
    QTemporaryDir dir;
    const QUrl url = writeDocument(dir, QStringLiteral("suche.tessel"), 12);
    Window w;
    // Set before the document is opened, so the filter has to be applied to rows that arrive
    // later. The hyphen matches the paths only, as the titles have a space there.
    w.model->setSearchText(QStringLiteral("seite-1"));
    w.model->oeffneBestand(url);
    EXPECT_EQ(w.model->index().count(), 3) << "seite-1, seite-10, seite-11";
    // The status counts the 12 rows of the document, not the 3 that pass the search.
    EXPECT_EQ(w.model->lastOperation(), QStringLiteral("Geöffnet: suche.tessel (12 Zeilen)."));
    EXPECT_TRUE(w.model->sitemapController().sitemapURLs().empty());
    EXPECT_TRUE(w.model->sitemapController().failures().empty());
}

// Green hosts are keyed by host name and stay valid for another data set. Scores and row metrics
// are keyed by row number and would describe the wrong pages, so adoption clears them. The two
// scores match the two new rows in number, so a leftover would not show by its size.
TEST(Adoption, KeepsGreenHostsAndClearsGridMetrics) {
    Window w;
    MainWindowModel::GreenHosts hosts;
    hosts.emplace("alt.test", GreenHostStatus::green);
    w.model->setGreenHosts(hosts);
    w.model->controller().setLinkScores({0.5, 1.0});
    DataSet::make(2).adoptInto(*w.model);
    EXPECT_EQ(w.model->greenHosts(), hosts);
    EXPECT_TRUE(w.model->controller().linkScores().empty());
    EXPECT_EQ(w.model->controller().rowMetrics(), nullptr);
}

// ---- document reception ----

TEST(DokumentEmpfang, OnlyTheNewestQueuedDocumentOpensOnceAWindowExists) {
    QTemporaryDir dir;
    const QUrl first = writeDocument(dir, QStringLiteral("erster.tessel"), 2);
    const QUrl second = writeDocument(dir, QStringLiteral("Zweiter Bestand ß.tessel"), 5);
    // The bridge is one object for the whole process, so a model left by another test would make
    // the reception deliver at once.
    ScriptingBridge::shared().model = nullptr;

    DokumentEmpfang reception;
    EXPECT_FALSE(reception.hatEmpfangen());
    reception.empfangen({first, second});
    EXPECT_TRUE(reception.hatEmpfangen());
    EXPECT_EQ(reception.ausstehend(), (std::vector<QUrl>{first, second})) << "no window model yet";

    Window w;
    // The bridge holds a plain pointer. It is cleared again right after the delivery, before the
    // window of this test can go away.
    ScriptingBridge::shared().model = w.model.get();
    reception.nachreichen();
    ScriptingBridge::shared().model = nullptr;

    EXPECT_TRUE(reception.ausstehend().empty());
    EXPECT_TRUE(reception.hatEmpfangen());
    // Both documents were queued, but one call opens just the last: 5 rows, not 2. The first is
    // dropped with the queue.
    EXPECT_EQ(w.model->lastOperation(), QStringLiteral("Geöffnet: Zweiter Bestand ß.tessel (5 Zeilen)."));
    EXPECT_EQ(w.model->store()->count(), 5);
    EXPECT_EQ(w.model->crawlTask(), nullptr) << "no crawl starts";

    reception.nachreichen();  // an empty queue does nothing
    EXPECT_EQ(w.model->store()->count(), 5);
}

TEST(DokumentEmpfang, DocumentArrivingWhileAWindowExistsOpensAtOnce) {
    QTemporaryDir dir;
    const QUrl url = writeDocument(dir, QStringLiteral("sofort.tessel"), 1);
    Window w;
    ScriptingBridge::shared().model = w.model.get();
    DokumentEmpfang reception;
    // With a model at the bridge the document is opened inside this call and does not stay in the
    // queue.
    reception.empfangen({url});
    ScriptingBridge::shared().model = nullptr;
    EXPECT_TRUE(reception.ausstehend().empty());
    EXPECT_EQ(w.model->lastOperation(), QStringLiteral("Geöffnet: sofort.tessel (1 Zeilen)."));
}

// ---- derived loads ----

TEST(DerivedLoads, GridMetricsKeepTheRowsAndHandOverScoresAndMetrics) {
    Window w;
    DataSet data = DataSet::make(4);
    // Four pages with four links. Pages 2 and 3 both link to page 0, which gives it the two unique
    // inlinks checked at the end.
    data.graph = testing::makeGraph(4, {{0, 1}, {1, 2}, {2, 0}, {3, 0}});
    data.adoptInto(*w.model);
    w.model->setSortColumn(URLStore::SortColumn::title);
    w.model->setSortAscending(false);
    w.model->rebuild(QStringLiteral("Sortiert"));
    // A copy of the order, because the later comparison needs the rows as they were before the
    // metrics arrived. Loading the metrics must not sort or filter anew.
    const std::vector<std::uint32_t> rows(w.model->index().ids().begin(), w.model->index().ids().end());

    bool done = false;
    w.model->loadGridMetrics([&] { done = true; });
    // Both caches pause and then build on their workers; the adoption's own metrics load may
    // be the one that builds, so the time moves on until neither cache is loading.
    ASSERT_TRUE(testing::waitUntil([&] {
        w.timer->advance(10ms);
        return done && !w.model->linkScoreCache().isLoading() && !w.model->rowMetricsCache().isLoading();
    }));

    EXPECT_EQ(std::vector<std::uint32_t>(w.model->index().ids().begin(), w.model->index().ids().end()), rows);
    EXPECT_EQ(w.model->controller().linkScores().size(), 4u);
    EXPECT_EQ(w.model->controller().rowMetrics(), &w.model->rowMetricsCache());
    EXPECT_EQ(w.model->rowMetricsCache().uniqueInlinks().size(), 4u);
    EXPECT_EQ(w.model->rowMetricsCache().uniqueInlinks()[0], 2u);
}

// With no rows there is nothing to wait for: the callback has already run when the call returns.
// The grid still receives the metrics cache, with empty scores.
TEST(DerivedLoads, GridMetricsOnAnEmptyStoreStillHandOver) {
    Window w;
    bool done = false;
    w.model->loadGridMetrics([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(w.model->controller().linkScores().empty());
    EXPECT_EQ(w.model->controller().rowMetrics(), &w.model->rowMetricsCache());
}

// ---- green hosts ----

class FakeGreencheck {
public:
    // The route is registered before the server starts. A host missing from the answers gets HTTP
    // 500, which lets a test script a failing host by leaving it out.
    explicit FakeGreencheck(std::map<std::string, bool> answers) : answers_(std::move(answers)) {
        server_.server().Get(R"(/api/v3/greencheck/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            const auto answer = answers_.find(req.matches[1]);
            if (answer == answers_.end()) {
                res.status = 500;
                return;
            }
            res.set_content(answer->second ? R"({"green":true})" : R"({"green":false})", "application/json");
        });
        server_.start();
    }
    std::string base() const { return server_.url("/api/v3/greencheck").absoluteString(); }

private:
    // Declared before the server, so the server is destroyed first and its handler cannot read a
    // map that is already gone.
    std::map<std::string, bool> answers_;
    tessel::net::test::LoopbackServer server_;
};

// Points the check at another service for the lifetime of the object and removes the preference
// afterwards, so later tests find the default again.
struct BaseURLSetting {
    explicit BaseURLSetting(const std::string& url) {
        Preferences().setString(Preferences::greenCheckBaseURLKey, QString::fromStdString(url));
    }
    ~BaseURLSetting() { Preferences().remove(Preferences::greenCheckBaseURLKey); }
};

TEST(GreenHosts, StatusesFollowTheServiceAndReachTheGrid) {
    FakeGreencheck fake({{"gruen.test", true}, {"grau.test", false}});
    BaseURLSetting setting(fake.base());
    Window w;
    // Two rows for each of three hosts. The expected result has three entries, one for each host
    // and not one for each row.
    DataSet::make(6, {"gruen.test", "grau.test", "kaputt.test"}).adoptInto(*w.model);

    bool done = false;
    w.model->loadGreenHosts([&] { done = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    MainWindowModel::GreenHosts expected;
    expected.emplace("gruen.test", GreenHostStatus::green);
    expected.emplace("grau.test", GreenHostStatus::grey);
    expected.emplace("kaputt.test", GreenHostStatus::unknown);
    EXPECT_EQ(w.model->greenHosts(), expected);
    EXPECT_EQ(w.model->controller().greenHosts(), expected);
}

TEST(GreenHosts, UnreachableServiceMarksEveryHostUnknown) {
    // The fake is started just to obtain an address and is destroyed at the end of the inner
    // block. The address then leads to a port on which nothing answers.
    std::string base;
    {
        FakeGreencheck stopped({{"a.test", true}});
        base = stopped.base();
    }
    BaseURLSetting setting(base);
    Window w;
    DataSet::make(4, {"a.test", "b.test", "c.test", "d.test"}).adoptInto(*w.model);
    bool done = false;
    w.model->loadGreenHosts([&] { done = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    ASSERT_EQ(w.model->greenHosts().size(), 4u);
    for (const auto& [host, status] : w.model->greenHosts()) EXPECT_EQ(status, GreenHostStatus::unknown) << host;
}

TEST(GreenHosts, ResultOfAReplacedDataSetIsDropped) {
    FakeGreencheck fake({{"a.test", true}});
    BaseURLSetting setting(fake.base());
    Window w;
    DataSet::make(1, {"a.test"}).adoptInto(*w.model);
    bool done = false;
    w.model->loadGreenHosts([&] { done = true; });
    // A second data set with the same host arrives while the request of the first is under way.
    // The same host name shows that the result is dropped because the data set changed, not
    // because the host is missing.
    DataSet::make(1, {"a.test"}).adoptInto(*w.model);
    // The request runs in real time, so its answer gets half a second to arrive. Neither the
    // callback nor the map may react to it.
    testing::pumpEvents(500);
    EXPECT_FALSE(done);
    EXPECT_TRUE(w.model->greenHosts().empty());
}

// Fails every host with the error scripted for it; counts the calls.
class ScriptedChecker final : public tessel::integrations::GreenHostChecking {
public:
    std::map<std::string, std::exception_ptr> failures;
    std::vector<std::string> asked;
    // Records the host before it can fail, so the list also holds the calls that ended in an
    // error. A host without a scripted failure counts as green.
    bool isGreen(const std::string& host) override {
        asked.push_back(host);
        if (const auto failure = failures.find(host); failure != failures.end()) std::rethrow_exception(failure->second);
        return true;
    }
};

TEST(GreenHosts, FirstConnectFailureStopsFurtherRequestsButOtherFailuresDoNot) {
    using tessel::integrations::IntegrationError;
    ScriptedChecker inner;
    inner.failures["b.test"] = std::make_exception_ptr(IntegrationError::malformedResponse("Greencheck: HTTP 500"));
    inner.failures["c.test"] = std::make_exception_ptr(IntegrationError::network("connectionFailed(\"refused\")"));
    // The wrapper stands between the check and the scripted checker. The list in the inner object
    // therefore shows which hosts were really asked.
    UnreachableServiceStop guarded(inner);
    const auto results = tessel::integrations::checkGreenHosts({"a.test", "b.test", "c.test", "d.test", "e.test"}, guarded);
    // The HTTP 500 for b does not stop the run; the connection failure for c does. Hosts d and e
    // are no longer asked, yet they still appear in the result as unknown.
    EXPECT_EQ(inner.asked, (std::vector<std::string>{"a.test", "b.test", "c.test"}));
    EXPECT_TRUE(guarded.serviceUnreachable());
    EXPECT_EQ(results.at("a.test"), GreenHostStatus::green);
    for (const char* host : {"b.test", "c.test", "d.test", "e.test"}) EXPECT_EQ(results.at(host), GreenHostStatus::unknown);
}

}  // namespace
}  // namespace pelmora
