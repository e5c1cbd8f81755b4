// The window's comparison coordinator with real files: store snapshots and project documents
// written by the store's own writers, redirect maps written into temporary folders, panels
// answered by scripted dialogs and the comparison timed on a manual clock.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <TesselNet/Clock.h>
#include <TesselStore/CrawlSnapshot.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/Snapshot.h>
#include <TesselStore/URLStore.h>

#include "Comparison/ComparisonTestSupport.h"
#include "ExportTestSupport.h"
#include "SettingsTestSupport.h"
#include <Comparison/DiffCoordinator.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using tessel::store::URLStore;

using testing::ComparedPage;

std::shared_ptr<URLStore> crawl(const std::vector<ComparedPage>& pages) { return testing::crawlOf(pages); }

// Before: five pages; after: one gone, one new, three moved from /alt to /neu with the same
// content (confident matches, a redirect map of them), the start page kept.
constexpr std::uint64_t contentA = 0x1111'1111'1111'1111, contentB = 0x2222'2222'2222'2222,
                        contentC = 0x4444'4444'4444'4444;
std::shared_ptr<URLStore> before() {
    return crawl({{"/", 200, "Start", 0},
                  {"/alt/a", 200, "Schuhe A", contentA},
                  {"/alt/b", 200, "Schuhe B", contentB},
                  {"/alt/c", 200, "Schuhe C", contentC},
                  {"/weg", 200, "Verschwunden", 0}});
}
// Each call builds a new store with equal rows. Tests that check which store was compared rely on
// this, since two results of after() differ only as objects.
std::shared_ptr<URLStore> after() {
    return crawl({{"/", 200, "Start", 0},
                  {"/neu/a", 200, "Schuhe A", contentA},
                  {"/neu/b", 200, "Schuhe B", contentB},
                  {"/neu/c", 200, "Schuhe C", contentC},
                  {"/frisch", 200, "Ganz neu", 0}});
}

class DiffCoordinatorTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString file(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }
    // A document of `store` at `name`; its path.
    QString document(const char* name, const URLStore& store) const {
        // Only the store carries data; the findings and the link graph are empty, which is enough
        // for load(), as the comparison state is checked by its rows.
        tessel::store::CrawlSnapshot::write(store, tessel::store::PageFindings{},
                                            tessel::store::LinkGraph(tessel::store::LinkGraph::Mode::full),
                                            std::nullopt, file(name).toStdString());
        return file(name);
    }
    // The coordinator compared `before()` with `current`.
    void compared(const std::shared_ptr<URLStore>& current) {
        // Leaves alt.tessel in `folder`, which tests that list the folder must count in. The
        // ASSERT below returns from this helper only; the calling test carries on after a failure.
        coordinator.load(document("alt.tessel", *before()), QStringLiteral("alt.tessel"));
        testing::compareAndWait(coordinator, current);
        ASSERT_NE(coordinator.result(), nullptr) << coordinator.status().value_or(QString()).toStdString();
    }

    // The coordinator is built from `dialogs` and `clock`, so it must stay declared after them:
    // members are built in this order and destroyed in reverse, and the coordinator goes first.
    // The clock is moved by no test here, so measured times are zero.
    QTemporaryDir folder;
    testing::ScriptedDialogs dialogs;
    std::shared_ptr<tessel::net::ManualClock> clock = std::make_shared<tessel::net::ManualClock>();
    DiffCoordinator coordinator{dialogs, clock};
};

TEST_F(DiffCoordinatorTest, LoadingAPlainStoreSnapshotAndThenGarbageLeavesNothing) {
    const auto five = crawl({{"/1"}, {"/2"}, {"/3"}, {"/4"}, {"/5"}});
    // Written by Snapshot and not by CrawlSnapshot as in document(): load() has to accept the bare
    // store as well as the full document.
    tessel::store::Snapshot::write(*five, file("alt.tessel").toStdString());
    coordinator.load(file("alt.tessel"), QStringLiteral("alt.tessel"));
    EXPECT_EQ(coordinator.status(), QStringLiteral("alt.tessel: 5 Zeilen geladen."));
    ASSERT_NE(coordinator.previousStore(), nullptr);
    EXPECT_EQ(coordinator.previousStore()->count(), 5);
    EXPECT_EQ(coordinator.previousName(), QStringLiteral("alt.tessel"));
    EXPECT_EQ(coordinator.previousRowCount(), 5);
    testing::compareAndWait(coordinator, crawl({{"/1"}}));
    ASSERT_NE(coordinator.result(), nullptr);

    testing::writeBytes(file("kaputt.tessel"), "kein Bestand, nur Text");
    // Created after the first comparison, so the single signal counted below is the failed load
    // dropping the existing result.
    QSignalSpy resultChanged(&coordinator, &DiffCoordinator::resultChanged);
    coordinator.load(file("kaputt.tessel"), QStringLiteral("kaputt.tessel"));
    ASSERT_TRUE(coordinator.status());
    EXPECT_TRUE(coordinator.status()->startsWith(QStringLiteral("Konnte kaputt.tessel nicht lesen: ")))
        << coordinator.status()->toStdString();
    // Longer than the fixed prefix, so some reason follows it; the wording of the reason is left
    // open.
    EXPECT_GT(coordinator.status()->size(), QStringLiteral("Konnte kaputt.tessel nicht lesen: ").size());
    EXPECT_EQ(coordinator.previousStore(), nullptr);
    EXPECT_EQ(coordinator.previousName(), std::nullopt);
    EXPECT_EQ(coordinator.previousRowCount(), 0);
    EXPECT_EQ(coordinator.result(), nullptr);
    EXPECT_EQ(resultChanged.count(), 1);
}

TEST_F(DiffCoordinatorTest, LoadingTakesTheStorePartOfADocumentAndGroupsTheCount) {
    const auto big = std::make_shared<URLStore>();
    // 1234 rows take the count past a thousand, where the German grouping shows: 1.234.
    for (int i = 0; i < 1234; ++i) big->append(testing::exportPage("/p/" + std::to_string(i)));
    coordinator.load(document("gross.tessel", *big), QStringLiteral("gross.tessel"));
    EXPECT_EQ(coordinator.status(), QStringLiteral("gross.tessel: 1.234 Zeilen geladen."));
    EXPECT_EQ(coordinator.previousRowCount(), 1234);
}

TEST_F(DiffCoordinatorTest, HostMapLinesAreNumberedAfterEmptyOnesAndProblemsKeepTheEarlierResult) {
    struct Case {
        const char* name;
        QString text;
        std::vector<std::pair<std::string, std::string>> rules;  // staging, live
        QStringList problems;
    };
    // Empty lines are not counted, but lines of blanks are. In the second case a=b is 1, c=d is 2,
    // the two blanks are 3 and =x is 4. In the third, kaputt is number 3 and is reported without
    // the tab and the wide space around it. In the last, the outer blanks go, the first equals
    // sign splits, the left side is lowercased and the blanks next to the sign stay: "neu.test "
    // and " alt=x".
    const std::vector<Case> cases = {
        {"empty", QString(), {}, {}},
        {"blank and empty lines", QStringLiteral("a=b\n\nc=d\n  \n=x"), {{"a", "b"}, {"c", "d"}},
         {QStringLiteral("Zeile 4 ist keine Zuordnung ALT=NEU: =x")}},
        {"third non-empty line is number 3", QStringLiteral("\n\na=b\n\n\nc=d\n\n\tkaputt \u3000\n"),
         {{"a", "b"}, {"c", "d"}}, {QStringLiteral("Zeile 3 ist keine Zuordnung ALT=NEU: kaputt")}},
        {"equals at either end", QStringLiteral("a=\n=b"), {},
         {QStringLiteral("Zeile 1 ist keine Zuordnung ALT=NEU: a="),
          QStringLiteral("Zeile 2 ist keine Zuordnung ALT=NEU: =b")}},
        {"second equals and inner spaces", QStringLiteral(" Neu.Test = alt=x \u00A0"), {{"neu.test ", " alt=x"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.setHostMapText(c.text);
        const DiffCoordinator::HostMapRules parsed = coordinator.hostMappingRules();
        ASSERT_EQ(parsed.rules.size(), c.rules.size());
        for (std::size_t i = 0; i < c.rules.size(); ++i) {
            EXPECT_EQ(parsed.rules[i].stagingHost, c.rules[i].first);
            EXPECT_EQ(parsed.rules[i].liveHost, c.rules[i].second);
            // The text form knows hosts only, so a parsed rule carries no path prefix.
            EXPECT_EQ(parsed.rules[i].stagingPathPrefix, "");
        }
        EXPECT_EQ(parsed.problems, c.problems);
    }

    // The last case left a valid rule in the text; it is cleared so that the earlier result comes
    // from a comparison without host rules.
    coordinator.setHostMapText(QString());
    compared(after());
    const auto earlier = coordinator.result();
    // Installed after the good comparison. A count of 0 shows that the bad line is found before
    // the running state is ever entered.
    QSignalSpy running(&coordinator, &DiffCoordinator::isRunningChanged);
    coordinator.setHostMapText(QStringLiteral("a=b\n\nc=d\n  \n=x"));
    // Returns only because run() calls its completion callback for a refused comparison too;
    // otherwise the wait would last 60 s and fail.
    testing::compareAndWait(coordinator, after());
    EXPECT_EQ(coordinator.status(), QStringLiteral("Zeile 4 ist keine Zuordnung ALT=NEU: =x"));
    // The same result object as before, not merely an equal one: a typing error in the host map
    // costs the user nothing already computed.
    EXPECT_EQ(coordinator.result(), earlier);
    EXPECT_EQ(running.count(), 0);
}

// Lets the GUI thread's events run until `over` reaches `wanted` (bounded).
void waitFor(const int& over, int wanted) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    // `over` is a reference because the completion callbacks, run from processEvents(), change the
    // caller's counter. The bound uses the real clock, as the fixture's manual clock stands still
    // and would never end the loop.
    while (over < wanted && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Equality also catches a callback that ran more often than wanted.
    ASSERT_EQ(over, wanted) << "the comparisons did not end within 60 s";
}

TEST_F(DiffCoordinatorTest, AComparisonRunsOnTheWorkerAndOnlyTheLatestIsPublished) {
    coordinator.load(document("alt.tessel", *before()), QStringLiteral("alt.tessel"));
    QSignalSpy results(&coordinator, &DiffCoordinator::resultChanged);
    // Two stores with equal rows, kept in variables so that comparedStore() can be matched against
    // the right object below.
    const auto first = after();
    const auto second = after();
    int over = 0;
    coordinator.run(first, DiffCoordinator::RunOn::worker, [&] { ++over; });
    // Back at once: the window's thread is free while the worker compares.
    EXPECT_TRUE(coordinator.isRunning());
    // No events have been processed since run(), so neither a result nor the callback may have
    // reached this thread, however fast the worker was.
    EXPECT_EQ(coordinator.result(), nullptr);
    EXPECT_EQ(over, 0);
    // Started while the first comparison is still current and so replaces it. Both callbacks must
    // still run, which is why the wait is for 2, but only the second comparison may publish: one
    // resultChanged, with `second` as the compared store.
    coordinator.run(second, DiffCoordinator::RunOn::worker, [&] { ++over; });
    waitFor(over, 2);
    EXPECT_EQ(results.count(), 1);
    ASSERT_NE(coordinator.result(), nullptr);
    EXPECT_EQ(coordinator.comparedStore(), second);
    EXPECT_FALSE(coordinator.isRunning());
    EXPECT_TRUE(coordinator.status().value_or(QString()).startsWith(QStringLiteral("Verglichen in ")));
}

TEST_F(DiffCoordinatorTest, AComparisonOvertakenByAnotherStateOrStorePublishesNothing) {
    const struct {
        const char* name;
        std::function<void()> overtake;
    } cases[] = {
        {"the comparison state is removed", [this] { coordinator.clearPrevious(); }},
        {"the window replaced its store", [this] { coordinator.storeReplaced(); }},
        {"another comparison state is loaded",
         [this] { coordinator.load(document("anders.tessel", *crawl({{"/x"}})), QStringLiteral("anders.tessel")); }},
    };
    // One coordinator serves all cases, so each loads the comparison state anew: the case before
    // has removed it, replaced it or left it in place.
    for (const auto& c : cases) {
        coordinator.load(document("alt.tessel", *before()), QStringLiteral("alt.tessel"));
        int over = 0;
        coordinator.run(after(), DiffCoordinator::RunOn::worker, [&] { ++over; });
        c.overtake();
        // The running state ends with the overtaking call itself, before the worker's end has been
        // handled by the event loop.
        EXPECT_FALSE(coordinator.isRunning()) << c.name;
        // Taken after the overtaking call and before the wait: the late comparison must not write
        // its own status over it.
        const std::optional<QString> status = coordinator.status();
        // The callback of the overtaken comparison still comes, exactly once, so a caller waiting
        // for it is not left hanging.
        waitFor(over, 1);
        EXPECT_EQ(coordinator.result(), nullptr) << c.name;
        EXPECT_EQ(coordinator.status(), status) << c.name;
        EXPECT_FALSE(coordinator.isRunning()) << c.name;
    }
}

TEST_F(DiffCoordinatorTest, ComparingReportsTheSummaryAndTheElapsedTime) {
    // No comparison state is loaded yet, so this is refused with a status; the callback still runs
    // and ends the wait.
    testing::compareAndWait(coordinator, after());
    EXPECT_EQ(coordinator.status(), QStringLiteral("Kein Vergleichsstand geladen."));
    EXPECT_EQ(coordinator.result(), nullptr);

    coordinator.load(document("alt.tessel", *before()), QStringLiteral("alt.tessel"));
    std::vector<bool> runningSeen;
    // Reads the property inside the signal handler, so it must already hold the new value when the
    // signal is sent. The expected {true, false} also rules out a repeated signal.
    QObject::connect(&coordinator, &DiffCoordinator::isRunningChanged,
                     [&] { runningSeen.push_back(coordinator.isRunning()); });
    testing::compareAndWait(coordinator, after());
    ASSERT_NE(coordinator.result(), nullptr);
    const auto summary = coordinator.result()->summary();
    // /weg is the one missing page and /frisch the one new page. The three /alt pages are in
    // neither count, since their content is found again under /neu.
    EXPECT_EQ(summary.missing, 1);
    EXPECT_EQ(summary.added, 1);
    // The time is exactly zero because the manual clock never moves between start and end. The
    // other counts are taken from the summary, so the test does not fix how the matcher divides
    // the pages.
    EXPECT_EQ(coordinator.status(),
              QStringLiteral("Verglichen in 0:00:00,0: %1 beibehalten, %2 verschoben, 1 fehlend, 1 neu, %3 zur Durchsicht.")
                  .arg(summary.retained)
                  .arg(summary.moved)
                  .arg(summary.review));
    EXPECT_EQ(runningSeen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(coordinator.isRunning());

    // Loading another state drops the result; clearing forgets state and status, not the host map.
    coordinator.setHostMapText(QStringLiteral("a=b"));
    // The host map is the user's input and not part of the comparison state, so it outlives the
    // clearing.
    coordinator.clearPrevious();
    EXPECT_EQ(coordinator.previousStore(), nullptr);
    EXPECT_EQ(coordinator.result(), nullptr);
    EXPECT_EQ(coordinator.status(), std::nullopt);
    EXPECT_EQ(coordinator.hostMapText(), QStringLiteral("a=b"));
}

TEST(DiffCoordinatorFormat, ElapsedTimeHasHoursMinutesSecondsAndTenths) {
    // Tenths are cut off, not rounded: 2460 ms gives 2,4 and 99 ms gives 0,0. 3,723,900 ms is one
    // hour, two minutes and 3.9 seconds. A negative duration shows as zero.
    const std::vector<std::pair<tessel::net::Duration, QString>> cases = {
        {0ns, QStringLiteral("0:00:00,0")},
        {2'460ms, QStringLiteral("0:00:02,4")},
        {99ms, QStringLiteral("0:00:00,0")},
        {3'723'900ms, QStringLiteral("1:02:03,9")},
        {-5ms, QStringLiteral("0:00:00,0")},
    };
    for (const auto& [elapsed, text] : cases) EXPECT_EQ(DiffCoordinator::formatElapsed(elapsed), text);
}

TEST_F(DiffCoordinatorTest, ExportWritesFiveFilesReplacesItsOwnAndKeepsTheSitesFiles) {
    // Before any comparison: refused without a panel.
    coordinator.exportRedirectMap(after());
    EXPECT_EQ(coordinator.status(), QStringLiteral("Erst vergleichen, dann exportieren."));
    EXPECT_TRUE(dialogs.asked.empty());

    // Kept in a variable because the export takes only the store object that was compared; a fresh
    // after() would be refused despite its equal rows.
    const auto current = after();
    compared(current);
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    // One queued answer serves one panel, so each export that should go through needs its own
    // push.
    dialogs.answers.push_back(target.path());
    coordinator.exportRedirectMap(current);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked.back().kind, QStringLiteral("folder"));
    EXPECT_EQ(dialogs.asked.back().title, QStringLiteral("Ordner für die Redirect-Map"));
    EXPECT_EQ(dialogs.asked.back().proposedName, QStringLiteral("Hier ablegen"));
    const std::vector<std::string> five{".htaccess", "cloudflare-bulk-redirects.csv", "next.config.js",
                                        "redirects.conf", "redirects.csv"};
    // The whole listing is compared, hidden files included, so a leftover temporary file would
    // fail the test too.
    EXPECT_EQ(testing::folderEntries(target.path()), five);
    ASSERT_TRUE(coordinator.status());
    // Captures the number of rules so that the test can ask for more than zero without fixing how
    // many the matches yield.
    const QRegularExpression written(QStringLiteral("^(\\d+) Regel\\(n\\) in 5 Formaten geschrieben\\.$"));
    const auto match = written.match(*coordinator.status());
    ASSERT_TRUE(match.hasMatch()) << coordinator.status()->toStdString();
    EXPECT_GT(match.captured(1).toInt(), 0);
    EXPECT_TRUE(testing::readBytes(target.filePath(QStringLiteral("redirects.csv"))).starts_with("von,nach,"));
    EXPECT_NE(testing::readBytes(target.filePath(QStringLiteral(".htaccess"))).find("RedirectMatch 301"),
              std::string::npos);

    // Again into the same folder: the earlier files are replaced, nothing beside them.
    testing::writeBytes(target.filePath(QStringLiteral("redirects.conf")), "# Erzeugt von Pelmora: 9 Regel(n)\nalt\n");
    dialogs.answers.push_back(target.path());
    coordinator.exportRedirectMap(current);
    EXPECT_EQ(testing::folderEntries(target.path()), five);
    // The planted file began with the generator's own heading, so it counted as Pelmora's and was
    // replaced. The search includes the line break because the new rules name /alt/ paths
    // themselves; only the planted line ends right after "alt".
    EXPECT_EQ(testing::readBytes(target.filePath(QStringLiteral("redirects.conf"))).find("alt\n"), std::string::npos);
    EXPECT_TRUE(match.hasMatch());
    EXPECT_FALSE(coordinator.status()->contains(QStringLiteral("unberührt")));

    // The site's own .htaccess and next.config.js stay byte for byte; ours go beside them.
    const std::string own = "RewriteEngine On\r\nRewriteRule ^x$ /y [R=302]\n";
    const std::string ownNext = "module.exports = { reactStrictMode: true }\n";
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    // The text mixes a CRLF and a bare LF, so any conversion of line ends on the way would show in
    // the byte comparison. Neither this file nor the next one bears the generator's heading, which
    // marks them as the site's own.
    testing::writeBytes(site.filePath(QStringLiteral(".htaccess")), own);
    testing::writeBytes(site.filePath(QStringLiteral("next.config.js")), ownNext);
    dialogs.answers.push_back(site.path());
    coordinator.exportRedirectMap(current);
    EXPECT_EQ(testing::readBytes(site.filePath(QStringLiteral(".htaccess"))), own);
    EXPECT_EQ(testing::readBytes(site.filePath(QStringLiteral("next.config.js"))), ownNext);
    // The number goes before the last extension, as in next.config-2.js, or at the end of a name
    // that only starts with a dot, as here.
    EXPECT_TRUE(testing::readBytes(site.filePath(QStringLiteral(".htaccess-2"))).starts_with("# Erzeugt von Pelmora: "));
    EXPECT_TRUE(coordinator.status()->endsWith(
        QStringLiteral(" Vorhandene Dateien blieben unberührt; neu geschrieben als .htaccess-2, next.config-2.js.")))
        << coordinator.status()->toStdString();
    // A second export into the site folder replaces its own beside-files and keeps the site's.
    dialogs.answers.push_back(site.path());
    coordinator.exportRedirectMap(current);
    // Seven entries: the five usual names, two of them the site's, plus the two files beside them.
    // The second export finds its own -2 files and reuses them; a -3 would mean it no longer knew
    // them.
    EXPECT_EQ(testing::folderEntries(site.path()),
              (std::vector<std::string>{".htaccess", ".htaccess-2", "cloudflare-bulk-redirects.csv", "next.config-2.js",
                                        "next.config.js", "redirects.conf", "redirects.csv"}));
    EXPECT_EQ(testing::readBytes(site.filePath(QStringLiteral(".htaccess"))), own);

    // A cancelled panel changes nothing, not even the status.
    const auto status = coordinator.status();
    // No answer is queued, which the scripted dialogs treat as a cancelled panel.
    coordinator.exportRedirectMap(current);
    EXPECT_EQ(coordinator.status(), status);
}

TEST_F(DiffCoordinatorTest, AFolderThatCannotBeWrittenIsReportedAndNothingAppears) {
    const auto current = after();
    compared(current);
    // The chosen "folder" is a file: nothing can be written below it.
    testing::writeBytes(file("datei"), "x");
    // The scripted panel hands over the path unchecked, so the failure arises in the writing
    // itself and not in the choice of folder.
    dialogs.answers.push_back(file("datei"));
    coordinator.exportRedirectMap(current);
    ASSERT_TRUE(coordinator.status());
    EXPECT_TRUE(coordinator.status()->startsWith(QStringLiteral("Konnte die Redirect-Map nicht schreiben: ")))
        << coordinator.status()->toStdString();
    EXPECT_EQ(testing::readBytes(file("datei")), "x");
    // alt.tessel comes from compared() and datei from the line above; anything else would be a
    // remnant of the failed export.
    EXPECT_EQ(testing::folderEntries(folder.path()), (std::vector<std::string>{"alt.tessel", "datei"}));
}

TEST_F(DiffCoordinatorTest, AStaleResultIsNeverExportedAgainstAnotherStore) {
    const auto compared_ = after();
    compared(compared_);
    QSignalSpy resultChanged(&coordinator, &DiffCoordinator::resultChanged);
    // Another store than the compared one: refused without a panel.
    coordinator.exportRedirectMap(crawl({{"/x"}}));
    // The check goes by the store handed in, not by whether a result exists: the result is still
    // there two lines below, only it belongs to another store.
    EXPECT_EQ(coordinator.status(), QStringLiteral("Erst vergleichen, dann exportieren."));
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_NE(coordinator.result(), nullptr);

    // The window replaced its store: the result goes.
    coordinator.storeReplaced();
    EXPECT_EQ(coordinator.result(), nullptr);
    EXPECT_EQ(coordinator.counts(), std::nullopt);
    EXPECT_EQ(resultChanged.count(), 1);
    // Even the store that was compared is refused now, because storeReplaced() dropped the result;
    // it would have to be compared again.
    coordinator.exportRedirectMap(compared_);
    EXPECT_EQ(coordinator.status(), QStringLiteral("Erst vergleichen, dann exportieren."));
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_NE(coordinator.previousStore(), nullptr) << "the comparison state stays";
}

TEST_F(DiffCoordinatorTest, SavingReportsTheTypedNameAndTheDocumentLoadsBack) {
    auto store = std::make_shared<URLStore>();
    for (int i = 0; i < 1234; ++i) store->append(testing::exportPage("/p/" + std::to_string(i)));
    const auto findings = std::make_shared<tessel::store::PageFindings>();
    const auto graph = std::make_shared<tessel::store::LinkGraph>(tessel::store::LinkGraph::Mode::full);

    // Cancelled: nothing written, nothing said.
    coordinator.saveCrawl(store, findings, graph, std::nullopt, QStringLiteral("shop.test.tessel"));
    // No answer was queued, so the panel counts as cancelled. The request itself is still
    // recorded, which lets the texts of the panel be checked below.
    EXPECT_EQ(coordinator.status(), std::nullopt);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, QStringLiteral("save"));
    EXPECT_EQ(dialogs.asked[0].title, QStringLiteral("Crawl sichern"));
    EXPECT_EQ(dialogs.asked[0].proposedName, QStringLiteral("shop.test.tessel"));
    EXPECT_EQ(dialogs.asked[0].filters, QStringList{QStringLiteral("Pelmora-Bestand (*.tessel)")});
    EXPECT_EQ(dialogs.asked[0].message, QStringLiteral("Vollständiger Bestand: URLs, Befunde, Kanten und Sitemaps."));

    dialogs.answers.push_back(file("mein name.tessel"));
    coordinator.saveCrawl(store, findings, graph, std::vector<std::uint8_t>{'{', '}'}, QStringLiteral("shop.test.tessel"));
    // The status names the file the user chose, not the proposed shop.test.tessel.
    EXPECT_EQ(coordinator.status(), QStringLiteral("Gesichert: mein name.tessel (1.234 Zeilen)."));
    // The document is the only entry, so saving leaves no temporary file beside it.
    EXPECT_EQ(testing::folderEntries(folder.path()), (std::vector<std::string>{"mein name.tessel"}));

    dialogs.answers.push_back(file("mein name.tessel"));
    // Takes the path from the open panel instead of an argument; the file saved above must come
    // back with all its 1234 rows.
    coordinator.loadPrevious();
    EXPECT_EQ(dialogs.asked.back().kind, QStringLiteral("open"));
    EXPECT_EQ(dialogs.asked.back().title, QStringLiteral("Vergleichsstand öffnen"));
    EXPECT_EQ(dialogs.asked.back().message,
              QStringLiteral("Ein früherer Crawl als \u201Evorher\". Der gerade offene Crawl ist \u201Enachher\"."));
    EXPECT_EQ(coordinator.status(), QStringLiteral("mein name.tessel: 1.234 Zeilen geladen."));
    EXPECT_EQ(coordinator.previousRowCount(), 1234);

    // A failed save says why and leaves the comparison state.
    dialogs.answers.push_back(file("fehlt/da.tessel"));
    // The folder "fehlt" was never created, so the writer cannot open its target and the save
    // fails.
    coordinator.saveCrawl(store, findings, graph, std::nullopt, QStringLiteral("x.tessel"));
    ASSERT_TRUE(coordinator.status());
    EXPECT_TRUE(coordinator.status()->startsWith(QStringLiteral("Konnte nicht sichern: ")))
        << coordinator.status()->toStdString();
    // Saving and the comparison state are independent: the document loaded above stays loaded
    // after the failed save.
    EXPECT_NE(coordinator.previousStore(), nullptr);
}

TEST_F(DiffCoordinatorTest, EqualWritesAreSilentButStoreAndResultAlwaysNotify) {
    QSignalSpy status(&coordinator, &DiffCoordinator::statusChanged);
    QSignalSpy name(&coordinator, &DiffCoordinator::previousNameChanged);
    QSignalSpy previous(&coordinator, &DiffCoordinator::previousStoreChanged);
    QSignalSpy result(&coordinator, &DiffCoordinator::resultChanged);
    QSignalSpy hostMap(&coordinator, &DiffCoordinator::hostMapTextChanged);
    // Without a comparison state both runs set the same refusal text, so only the first sends
    // statusChanged. Neither sends resultChanged, as the count of 2 further down comes from the
    // two clearings alone.
    testing::compareAndWait(coordinator, after());
    testing::compareAndWait(coordinator, after());
    EXPECT_EQ(status.count(), 1);
    coordinator.clearPrevious();
    // The second clearing changes nothing, yet store and result notify again: 2 each. The status
    // goes from the refusal text to none only once, which makes 2 in all, and the name was never
    // set, so it stays at 0.
    coordinator.clearPrevious();
    EXPECT_EQ(previous.count(), 2);
    EXPECT_EQ(result.count(), 2);
    EXPECT_EQ(name.count(), 0);
    EXPECT_EQ(status.count(), 2);
    coordinator.setHostMapText(QStringLiteral("a=b"));
    coordinator.setHostMapText(QStringLiteral("a=b"));
    EXPECT_EQ(hostMap.count(), 1);
}

}  // namespace
}  // namespace pelmora
