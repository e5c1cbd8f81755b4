// The export coordinator: its selection state and what it derives from it, and the single-file
// exports, each against real files in a private folder with the dialogs answered by a script.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <TesselEngine/SitemapGenerator.h>
#include <TesselExport/ReportCatalog.h>
#include <TesselParse/SerpPixelWidth.h>

#include "AppTestSupport.h"

#include "ExportTestSupport.h"
#include <Export/ExportCoordinator.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace ex = tessel::exporting;
using tessel::core::NormalizedURL;
using tessel::engine::Verification;
using testing::ExportDialogs;
using testing::readBytes;

NormalizedURL url(const std::string& path) { return NormalizedURL{"https", "example.test", std::nullopt, path, std::nullopt}; }

// Each test gets its own coordinator, dialog script, timer and temporary folder, so no selection,
// message or file carries over from one test to the next.
class ExportCoordinatorTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to write to
    // paths under a folder that was never created.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path(const QString& name) const { return folder.filePath(name); }

    // Answers are queued in `answers` before an export is called, and each dialog shown is
    // recorded in `asked`. A dialog that finds no queued answer counts as cancelled, which is how
    // the cancel tests work.
    ExportDialogs dialogs;
    // Time moves only when a test calls advance, so the pause before a folder export can be held
    // open for as long as a test needs. The pointer is shared because one test hands the same
    // timer to a second coordinator.
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    // Members are built in declaration order, so the dialogs and the timer must stay above the
    // coordinator, whose constructor takes both.
    ExportCoordinator coordinator{dialogs, timer};
    QTemporaryDir folder;
};

// ---- selection ----

TEST_F(ExportCoordinatorTest, NewCoordinatorHoldsCSVWithNothingChosen) {
    EXPECT_EQ(coordinator.format(), ex::TableFormat::csv);
    EXPECT_TRUE(coordinator.selectedReportIDs().empty());
    EXPECT_FALSE(coordinator.includeFullTable());
    // The basic bundle is preselected, yet hasSelection() is still false below: columns only shape
    // the full table and are nothing to export by themselves.
    EXPECT_EQ(coordinator.selectedColumnBundles(), std::set<ExportColumnBundle>{ExportColumnBundle::basic});
    EXPECT_FALSE(coordinator.includeDuplicates());
    EXPECT_FALSE(coordinator.isExporting());
    EXPECT_FALSE(coordinator.lastMessage().has_value());
    EXPECT_FALSE(coordinator.lastFolder().has_value());
    EXPECT_FALSE(coordinator.hasSelection());
}

TEST_F(ExportCoordinatorTest, AssigningTheCurrentValueSignalsNothing) {
    QSignalSpy format(&coordinator, &ExportCoordinator::formatChanged);
    QSignalSpy reports(&coordinator, &ExportCoordinator::selectedReportIDsChanged);
    QSignalSpy fullTable(&coordinator, &ExportCoordinator::includeFullTableChanged);
    QSignalSpy bundles(&coordinator, &ExportCoordinator::selectedColumnBundlesChanged);
    QSignalSpy duplicates(&coordinator, &ExportCoordinator::includeDuplicatesChanged);

    coordinator.setFormat(ex::TableFormat::csv);
    coordinator.setSelectedReportIDs({});
    // Removing an ID that is not in the set, like adding a bundle that is already there two lines
    // on, leaves the set equal to the old one, so neither may signal.
    coordinator.setReportSelected("readability", false);
    coordinator.setIncludeFullTable(false);
    coordinator.setBundleSelected(ExportColumnBundle::basic, true);
    coordinator.setIncludeDuplicates(false);
    // Signal counts cannot be negative, so a sum of zero proves that none of the five spies saw
    // anything.
    EXPECT_EQ(format.count() + reports.count() + fullTable.count() + bundles.count() + duplicates.count(), 0);

    coordinator.setFormat(ex::TableFormat::xlsx);
    coordinator.setReportSelected("readability", true);
    // The repeated call is deliberate. The ID is already in the set by then, so the count for
    // reports must stay at 1.
    coordinator.setReportSelected("readability", true);
    coordinator.setIncludeFullTable(true);
    coordinator.setBundleSelected(ExportColumnBundle::social, true);
    // Order inside the braces does not matter to a std::set. The value equals what the coordinator
    // already holds after social was added to the preset basic, so the one bundle signal comes
    // from the line above.
    coordinator.setSelectedColumnBundles({ExportColumnBundle::social, ExportColumnBundle::basic});  // same set
    coordinator.setIncludeDuplicates(true);
    EXPECT_EQ(format.count(), 1);
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(fullTable.count(), 1);
    EXPECT_EQ(bundles.count(), 1);
    EXPECT_EQ(duplicates.count(), 1);
}

TEST_F(ExportCoordinatorTest, BundleRawValuesRoundTripAndNothingElseParses) {
    for (ExportColumnBundle bundle : allExportColumnBundles) {
        EXPECT_EQ(exportColumnBundleFromRaw(rawValue(bundle)), bundle);
    }
    EXPECT_EQ(rawValue(ExportColumnBundle::onPage), "onPage");
    // Parsing is case-sensitive: the raw values start with a small letter, so "Basic" gives no
    // bundle instead of being matched loosely.
    EXPECT_FALSE(exportColumnBundleFromRaw("Basic").has_value());
    EXPECT_FALSE(exportColumnBundleFromRaw("").has_value());
}

TEST_F(ExportCoordinatorTest, FullTableColumnsListEachColumnOnceInBundleOrder) {
    // Social is named first here but its columns are expected last: the order of the bundles
    // decides, not the order in which a caller lists them.
    coordinator.setSelectedColumnBundles({ExportColumnBundle::social, ExportColumnBundle::basic});
    // The expected list is all of the basic columns followed by the social ones without url. Both
    // bundles contain url, and a second occurrence would give the table the same column twice.
    std::vector<ex::ExportColumn> expected(ex::ExportColumns::basicSet.begin(), ex::ExportColumns::basicSet.end());
    for (ex::ExportColumn column : ex::ExportColumns::socialSet) {
        if (column != ex::ExportColumn::url) expected.push_back(column);  // url is already listed
    }
    EXPECT_EQ(coordinator.fullTableColumns(), expected);

    // With no bundle chosen the list is really empty. There is no silent return to the basic
    // columns.
    coordinator.setSelectedColumnBundles({});
    EXPECT_TRUE(coordinator.fullTableColumns().empty());
}

TEST_F(ExportCoordinatorTest, CurrentPresetTakesReportsInCatalogueOrderAndColumnsEvenWithoutFullTable) {
    // The IDs are chosen so that only catalogue order passes. They are selected as readability,
    // redirect-chains, orphan-pages, and a sorted set would hold orphan-pages, readability,
    // redirect-chains. The preset must list redirect-chains, orphan-pages, readability, which is
    // neither of these.
    coordinator.setReportSelected("readability", true);
    coordinator.setReportSelected("redirect-chains", true);
    coordinator.setReportSelected("orphan-pages", true);
    coordinator.setFormat(ex::TableFormat::tsv);
    const ex::ExportPreset preset = coordinator.currentPreset();
    EXPECT_EQ(preset.name, "Pelmora-Export");
    EXPECT_EQ(preset.reportIDs, (std::vector<std::string>{"redirect-chains", "orphan-pages", "readability"}));
    EXPECT_FALSE(preset.includesFullTable);
    // The columns are filled in although includesFullTable is false, so whoever reads a preset has
    // to look at the flag and must not take a non-empty column list as a request for the table.
    EXPECT_EQ(preset.columns, coordinator.fullTableColumns());
    EXPECT_EQ(preset.format, ex::TableFormat::tsv);
}

TEST_F(ExportCoordinatorTest, HasSelectionCountsReportsFullTableAndDuplicates) {
    struct Case {
        const char* name;
        bool report, fullTable, duplicates, expected;
    };
    // Each case sets all three inputs again, including those that are false, because the same
    // coordinator runs through the whole loop and would otherwise keep the values of the case
    // before.
    for (const Case& c : {Case{"nothing", false, false, false, false}, Case{"report", true, false, false, true},
                          Case{"full table", false, true, false, true}, Case{"duplicates", false, false, true, true}}) {
        // Both branches name the set type because a bare pair of braces cannot be an operand of
        // the conditional operator.
        coordinator.setSelectedReportIDs(c.report ? std::set<std::string>{"cookies"} : std::set<std::string>{});
        coordinator.setIncludeFullTable(c.fullTable);
        coordinator.setIncludeDuplicates(c.duplicates);
        EXPECT_EQ(coordinator.hasSelection(), c.expected) << c.name;
    }
}

// ---- traffic-light report ----

Verification::Summary verificationSummary() {
    // Each result holds the old address, the expected target, the outcome, the number of hops and
    // the status. The five rows differ in outcome, and the third has no status at all, which
    // covers the empty cell.
    Verification::Summary summary;
    summary.results.push_back({url("/alt"), url("/neu"), Verification::Outcome::korrekt, 1, std::int16_t{200}});
    summary.results.push_back({url("/weg"), url("/ziel"), Verification::Outcome::notFound, 0, std::int16_t{404}});
    summary.results.push_back({url("/nie"), url("/da"), Verification::Outcome::nichtAbgerufen, 0, std::nullopt});
    summary.results.push_back({url("/a"), url("/b"), Verification::Outcome::kette, 3, std::int16_t{200}});
    summary.results.push_back({url("/c"), url("/d"), Verification::Outcome::falschesZiel, 1, std::int16_t{301}});
    return summary;
}

TEST_F(ExportCoordinatorTest, TrafficLightReportWritesOneLabelledRowPerResult) {
    // The answer must be queued before the call. This export asks and writes before it returns, so
    // the file can be read straight afterwards without moving the timer or waiting, unlike the
    // folder export.
    dialogs.answers.push_back(path("ampel.csv"));
    coordinator.exportVerification(verificationSummary());

    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, "save");
    EXPECT_EQ(dialogs.asked[0].title, "Ampel-Report exportieren");
    EXPECT_EQ(dialogs.asked[0].proposedName, "ampel-report.csv");
    EXPECT_EQ(dialogs.asked[0].filters, QStringList{"CSV (*.csv)"});
    // The whole file is compared byte by byte, which pins the CRLF line ends, the row order and
    // the labels. Outcome notFound is labelled 404, so that row shows 404 twice, with its 0 hops
    // between. The row without a status ends in a bare comma, not in a zero.
    EXPECT_EQ(readBytes(path("ampel.csv")),
              "Alte URL,Erwartetes Ziel,Befund,Hops,Status\r\n"
              "https://example.test/alt,https://example.test/neu,Korrekt,1,200\r\n"
              "https://example.test/weg,https://example.test/ziel,404,0,404\r\n"
              "https://example.test/nie,https://example.test/da,Nicht abgerufen,0,\r\n"
              "https://example.test/a,https://example.test/b,Kette,3,200\r\n"
              "https://example.test/c,https://example.test/d,Falsches Ziel,1,301\r\n");
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("Ampel-Report geschrieben: ampel.csv."));
    // What is recorded is the absolute path of the folder that holds the file, not the path of the
    // file, while the message above names the file without its folder.
    EXPECT_EQ(coordinator.lastFolder(), QFileInfo(folder.path()).absoluteFilePath());
}

TEST_F(ExportCoordinatorTest, TrafficLightReportFollowsTheChosenFormat) {
    // The chosen table format decides both the proposed file ending and the separator: here a .tsv
    // name and tabs in the header, with the same CRLF line end as in CSV.
    coordinator.setFormat(ex::TableFormat::tsv);
    dialogs.answers.push_back(path("ampel.tsv"));
    coordinator.exportVerification(verificationSummary());
    EXPECT_EQ(dialogs.asked.at(0).proposedName, "ampel-report.tsv");
    EXPECT_TRUE(readBytes(path("ampel.tsv")).starts_with("Alte URL\tErwartetes Ziel\tBefund\tHops\tStatus\r\n"));
}

TEST_F(ExportCoordinatorTest, TrafficLightReportIntoAMissingFolderFailsWithoutRecordingAFolder) {
    QSignalSpy folders(&coordinator, &ExportCoordinator::lastFolderChanged);
    // The subfolder "fehlt" does not exist, and a single-file export does not create it, so
    // opening the file fails. The folder export differs here: it makes its target folder itself.
    dialogs.answers.push_back(path("fehlt/ampel.csv"));
    coordinator.exportVerification(verificationSummary());
    ASSERT_TRUE(coordinator.lastMessage().has_value());
    // Only the start of the message is compared. The full text is printed if the check fails.
    EXPECT_TRUE(coordinator.lastMessage()->startsWith("Export fehlgeschlagen: cannotOpenFile("))
        << coordinator.lastMessage()->toStdString();
    // The folder is recorded only after a successful write. A failed export must leave it unset
    // and must not signal a change either.
    EXPECT_FALSE(coordinator.lastFolder().has_value());
    EXPECT_EQ(folders.count(), 0);
}

TEST_F(ExportCoordinatorTest, CancelledTrafficLightDialogChangesNothing) {
    // No answer is queued, so the dialog comes back cancelled. The user was asked once, but
    // neither a message nor a folder may result.
    coordinator.exportVerification(verificationSummary());
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_FALSE(coordinator.lastMessage().has_value());
    EXPECT_FALSE(coordinator.lastFolder().has_value());
    EXPECT_TRUE(testing::folderEntries(folder.path()).empty());
}

// ---- folder export ----

class FolderExportTest : public ExportCoordinatorTest {
protected:
    // Gives an export everything it could write: the link chain 0 to 1 to 2 and one duplicate
    // cluster of rows 0 and 1. What ends up on disk then depends on the coordinator's selection.
    // Only the segment rules act through the input itself: with the default empty list no segment
    // table is written.
    ExportCoordinator::FolderExportInput input(std::vector<ExportCoordinator::SegmentRule> segments = {}) const {
        ExportCoordinator::FolderExportInput in;
        in.store = store;
        // The index covers the rows present at this moment, so a row appended to the store later
        // lies outside it.
        in.index = tessel::store::RowIndex::identityUpTo(store->count());
        in.pageFindings = std::make_shared<tessel::store::PageFindings>();
        in.linkGraph = testing::makeGraph(store->count(), {{0, 1}, {1, 2}});
        in.duplicates = {{0xabcULL, {tessel::store::URLID{0}, tessel::store::URLID{1}}}};
        in.segments = std::move(segments);
        in.crawlSource = "https://example.test/";
        return in;
    }
    static std::vector<ExportCoordinator::SegmentRule> twoRules() { return {{"Blog", "/blog"}, {"Shop", "/shop"}}; }

    // The path does not exist at the start of a test, so finding it on disk later shows that the
    // export created it.
    QString exportFolder() const { return path("Export"); }
    // Confirms the folder dialog and runs the export's pause out.
    void runExport(ExportCoordinator::FolderExportInput in) {
        dialogs.answers.push_back(exportFolder());
        coordinator.exportSelection(std::move(in));
        timer->advance(ExportCoordinator::exportPause);
        // Passing the pause only starts the writes, which run on a worker, so the end must be
        // awaited before files or messages are checked. A failed ASSERT leaves just this helper;
        // the calling test carries on and fails in its own checks.
        ASSERT_TRUE(testing::waitUntil([&] { return !coordinator.isExporting(); }));
    }

    // The three rows get the IDs 0, 1 and 2, which the graph edges and the duplicate cluster in
    // input() refer to. Changing the number of rows here means changing those too.
    std::shared_ptr<tessel::store::URLStore> store = testing::storeOf({"/", "/blog/a", "/shop/b"});
};

TEST_F(FolderExportTest, SegmentsAndFullTableGiveTwoFilesAndAManifest) {
    coordinator.setIncludeFullTable(true);
    QSignalSpy exporting(&coordinator, &ExportCoordinator::isExportingChanged);
    dialogs.answers.push_back(exportFolder());
    coordinator.exportSelection(input(twoRules()));

    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, "folder");
    EXPECT_EQ(dialogs.asked[0].title, "Exportordner wählen");
    EXPECT_EQ(dialogs.asked[0].proposedName, "Exportieren");
    // Busy from the confirmation on; nothing is written before the pause has passed.
    EXPECT_TRUE(coordinator.isExporting());
    EXPECT_FALSE(QFileInfo::exists(exportFolder()));
    // Exactly one wait of exportPause has been requested. The same constant is used to advance the
    // timer, so the tests hold whatever its length.
    EXPECT_EQ(timer->requested(), std::vector<TaskTimer::Duration>{ExportCoordinator::exportPause});

    timer->advance(ExportCoordinator::exportPause);
    EXPECT_TRUE(coordinator.isExporting()) << "the writes run on a worker after the pause";
    ASSERT_TRUE(testing::waitUntil([&] { return !coordinator.isExporting(); })) << "the worker's writes end";
    EXPECT_EQ(testing::folderEntries(exportFolder()),
              (std::vector<std::string>{"alle-urls.csv", "manifest.json", "segmente.csv"}));
    EXPECT_TRUE(readBytes(exportFolder() + "/segmente.csv").starts_with("Segment,URLs,"));
    // The message says 2 although the folder holds three files: the manifest is written along with
    // the tables but is not counted.
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("2 Datei(en) nach Export exportiert."));
    EXPECT_EQ(coordinator.lastFolder(), QFileInfo(exportFolder()).absoluteFilePath());
    EXPECT_FALSE(coordinator.isExporting());
    // One signal when the flag goes up at the confirmation and one when it drops at the end.
    EXPECT_EQ(exporting.count(), 2);
}

TEST_F(FolderExportTest, AFailingPresetKeepsTheSegmentTableAndTheOldFolder) {
    // An earlier export recorded a folder; the failed one must not replace it.
    dialogs.answers.push_back(path("ampel.csv"));
    coordinator.exportVerification(verificationSummary());
    const auto earlier = coordinator.lastFolder();

    // Selecting a report does not check its ID against the catalogue. The unknown one surfaces
    // only when the preset runs, as an unknownReport error.
    coordinator.setReportSelected("gibt-es-nicht", true);
    runExport(input(twoRules()));
    // The segment table is written before the preset, and a later failure does not remove it. The
    // manifest is missing because the preset did not get that far.
    EXPECT_EQ(testing::folderEntries(exportFolder()), std::vector<std::string>{"segmente.csv"});
    ASSERT_TRUE(coordinator.lastMessage().has_value());
    EXPECT_EQ(*coordinator.lastMessage(), QStringLiteral("Export fehlgeschlagen: unknownReport(\"gibt-es-nicht\")"));
    EXPECT_EQ(coordinator.lastFolder(), earlier);
    EXPECT_FALSE(coordinator.isExporting());
}

TEST_F(FolderExportTest, AFolderThatCannotBeMadeFailsWithTheSystemText) {
    // A plain file stands where a parent folder would have to be. Creating "Datei/Export"
    // therefore fails in the file system, and the system's own wording for that error appears in
    // the message.
    testing::writeBytes(path("Datei"), "kein Ordner");
    coordinator.setIncludeFullTable(true);
    dialogs.answers.push_back(path("Datei/Export"));
    // The steps of runExport are written out because that helper always answers the dialog with
    // exportFolder(), while this test needs its own target.
    coordinator.exportSelection(input());
    timer->advance(ExportCoordinator::exportPause);
    ASSERT_TRUE(testing::waitUntil([&] { return !coordinator.isExporting(); })) << "the worker's writes end";
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("Export fehlgeschlagen: systemError(\"Not a directory\")"));
    EXPECT_FALSE(coordinator.lastFolder().has_value());
    EXPECT_FALSE(coordinator.isExporting());
}

TEST_F(FolderExportTest, NothingChosenStillRecordsTheFolder) {
    // The input does contain a duplicate cluster, but includeDuplicates is off and there are no
    // segment rules, so nothing is written. This counts as a finished export and not as a failure,
    // hence the recorded folder.
    runExport(input());
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("Nichts ausgewählt — es wurde keine Datei geschrieben."));
    EXPECT_EQ(coordinator.lastFolder(), QFileInfo(exportFolder()).absoluteFilePath());
    EXPECT_TRUE(testing::folderEntries(exportFolder()).empty());
}

TEST_F(FolderExportTest, ReportsAreFixedAtConfirmationButDuplicatesAndFormatAtTheirStep) {
    coordinator.setReportSelected("pages-without-title", true);
    dialogs.answers.push_back(exportFolder());
    coordinator.exportSelection(input());
    // Changed in the sheet during the pause.
    coordinator.setReportSelected("pages-without-title", false);
    // The coordinator reads its selection at two different moments. Reports, full table and the
    // preset's format are taken at the confirmation, so this change comes too late. The duplicates
    // switch and the format for that table are read when their step is reached, so the next two
    // changes still count.
    coordinator.setIncludeFullTable(true);
    coordinator.setIncludeDuplicates(true);
    coordinator.setFormat(ex::TableFormat::json);
    timer->advance(ExportCoordinator::exportPause);
    ASSERT_TRUE(testing::waitUntil([&] { return !coordinator.isExporting(); })) << "the worker's writes end";

    // The report keeps the CSV format it was confirmed with, although deselected since, while the
    // duplicates come out as JSON. No alle-urls file appears, since the full table was switched on
    // too late. The count of 2 again leaves out the manifest.
    EXPECT_EQ(testing::folderEntries(exportFolder()),
              (std::vector<std::string>{"duplikate.json", "manifest.json", "pages-without-title.csv"}));
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("2 Datei(en) nach Export exportiert."));
}

TEST_F(FolderExportTest, TheWorkerWritesTheRowsAsTheyWereWhenTheExportStarted) {
    coordinator.setIncludeFullTable(true);
    // This must come before exportSelection: 5 is the value the export has to preserve, and the
    // change to 777 follows only after the start.
    store->setLinkCounts(tessel::store::URLID{1}, 5, 0);
    dialogs.answers.push_back(exportFolder());
    coordinator.exportSelection(input());
    // The crawl goes on meanwhile: a row changes in place, another one arrives.
    store->setLinkCounts(tessel::store::URLID{1}, 777, 0);
    tessel::store::URLStore::Incoming later;
    later.host = "example.test";
    later.path = "/spaeter";
    store->append(later);
    timer->advance(ExportCoordinator::exportPause);
    ASSERT_TRUE(testing::waitUntil([&] { return !coordinator.isExporting(); }));

    const std::string table = readBytes(exportFolder() + "/alle-urls.csv");
    // Shows that the row was written at all. Without it, the checks for absent text below would
    // also pass on an empty table.
    EXPECT_NE(table.find("/blog/a"), std::string::npos);
    EXPECT_NE(table.find(",5,"), std::string::npos) << table;
    // The change in place is the telling case. The appended row is already outside the index built
    // by input(), but row 1 is inside it, so only a copy of the rows taken at the start keeps 777
    // out of the table.
    EXPECT_EQ(table.find("777"), std::string::npos) << table;
    EXPECT_EQ(table.find("/spaeter"), std::string::npos);
}

TEST_F(FolderExportTest, AnotherProgramsFileOfTheSameNameStaysUntouched) {
    // The folder has to exist before the foreign file can be put into it. This also shows that an
    // export accepts a folder that is already there.
    QDir().mkpath(exportFolder());
    testing::writeBytes(exportFolder() + "/segmente.csv", "meine eigene Tabelle");
    coordinator.setIncludeDuplicates(true);
    runExport(input(twoRules()));
    EXPECT_EQ(readBytes(exportFolder() + "/segmente.csv"), "meine eigene Tabelle");
    // The segment table moves to the next free name and the duplicates keep theirs. There is no
    // manifest because neither a report nor the full table is chosen, so no preset runs.
    EXPECT_EQ(testing::folderEntries(exportFolder()),
              (std::vector<std::string>{"duplikate.csv", "segmente-2.csv", "segmente.csv"}));
    EXPECT_EQ(coordinator.lastMessage(),
              QStringLiteral("2 Datei(en) nach Export exportiert. Vorhandene Dateien blieben unberührt; neu "
                             "geschrieben als: segmente-2.csv."));
}

TEST_F(FolderExportTest, AClosedWindowDropsThePendingExport) {
    // A separate coordinator is needed because the fixture's own one lives until the test ends,
    // while this one must be destroyed in the middle of its pause.
    auto owned = std::make_unique<ExportCoordinator>(dialogs, timer);
    owned->setIncludeFullTable(true);
    dialogs.answers.push_back(exportFolder());
    owned->exportSelection(input());
    // The order matters: the coordinator goes first, then the time passes. The shared timer
    // outlives it, so the wait that is still pending must neither write files nor touch the
    // destroyed object.
    owned.reset();
    timer->advance(ExportCoordinator::exportPause);
    EXPECT_FALSE(QFileInfo::exists(exportFolder()));
}

TEST_F(FolderExportTest, ReportsGetTheLinkGraphOnlyWhenItStoredEdges) {
    std::vector<bool> withGraph;
    // The runner stands in for the real preset export, so nothing is written by it. It only notes
    // whether the report context carries a graph and returns a manifest with one file entry.
    coordinator.setPresetRunner([&withGraph](const ex::ExportPreset&, const ex::ReportContext& context,
                                             const std::string&, ex::ExportFolder&, std::chrono::system_clock::time_point) {
        withGraph.push_back(context.linkGraph() != nullptr);
        ex::ExportManifest manifest;
        manifest.files.resize(1);
        return manifest;
    });
    // The runner is called only if there is something for the preset to do, and the full table is
    // enough for that.
    coordinator.setIncludeFullTable(true);
    auto counted = input();
    // A graph in counted mode exists but holds no single edges. The reports must then see no graph
    // at all, just as with the null pointer in the third run, so that they do not take missing
    // edges for missing links.
    counted.linkGraph = testing::makeGraph(store->count(), {}, tessel::store::LinkGraph::Mode::counted);
    runExport(std::move(counted));
    runExport(input());
    auto none = input();
    none.linkGraph = nullptr;
    runExport(std::move(none));
    EXPECT_EQ(withGraph, (std::vector<bool>{false, true, false}));
}

// ---- near-duplicate table ----

TEST_F(ExportCoordinatorTest, DuplicateTableNumbersClustersByPositionEvenPastAnEmptyOne) {
    auto store = testing::storeOf({"/a", "/b", "/c", "/d", "/e"});
    using tessel::store::URLID;
    // The second cluster is empty on purpose. It gives no row but still uses up its number, so the
    // third cluster is written as 3. Fingerprints come out as 16 lower-case hex digits, so 0x1 is
    // padded to 0000000000000001.
    const std::vector<ExportCoordinator::DuplicateCluster> clusters{
        {0x1ULL, {URLID{0}, URLID{1}, URLID{2}}}, {0x2ULL, {}}, {0xfedcba9876543210ULL, {URLID{3}, URLID{4}}}};
    ExportCoordinator::writeDuplicates(clusters, *store, ex::TableFormat::csv, std::filesystem::path(folder.path().toStdString()));
    EXPECT_EQ(readBytes(path("duplikate.csv")),
              "Cluster,Fingerprint,Mitgliederzahl,URL\r\n"
              "1,0000000000000001,3,https://example.test/a\r\n"
              "1,0000000000000001,3,https://example.test/b\r\n"
              "1,0000000000000001,3,https://example.test/c\r\n"
              "3,fedcba9876543210,2,https://example.test/d\r\n"
              "3,fedcba9876543210,2,https://example.test/e\r\n");

    // An empty cluster list still gives a file with its header. The file name is fixed as
    // "duplikate" and takes its ending from the format, and the function is static, so the
    // coordinator's selected format plays no part.
    ExportCoordinator::writeDuplicates({}, *store, ex::TableFormat::tsv, std::filesystem::path(folder.path().toStdString()));
    EXPECT_EQ(readBytes(path("duplikate.tsv")), "Cluster\tFingerprint\tMitgliederzahl\tURL\r\n");
}

// ---- link graph ----

TEST_F(ExportCoordinatorTest, AGraphWithoutStoredEdgesAnswersWithoutADialog) {
    auto store = testing::storeOf({"/", "/a"});
    auto counted = testing::makeGraph(2, {}, tessel::store::LinkGraph::Mode::counted);
    // The refusal comes before the dialog: the user is not asked for a file name when the graph
    // has no edges to write.
    coordinator.exportGraph(store, tessel::store::RowIndex::identityUpTo(2), nullptr, counted,
                            ex::GraphExport::Format::graphml);
    EXPECT_TRUE(dialogs.asked.empty());
    // The literal is split after \x9E because a hex escape takes in every hex digit that follows.
    // Joined up, the A of "Auswertung" would become part of the escape and break the text.
    EXPECT_EQ(coordinator.lastMessage(),
              QString::fromUtf8("Kein Graph: Der Lauf hat keine einzelnen Kanten gespeichert. In den "
                                "Crawl-Einstellungen unter \xE2\x80\x9E" "Auswertung\" einschalten."));
}

TEST_F(ExportCoordinatorTest, GraphIsWrittenForTheVisibleRowsOnly) {
    auto store = testing::storeOf({"/", "/a", "/b"});
    auto graph = testing::makeGraph(3, {{0, 1}, {1, 2}});
    dialogs.answers.push_back(path("graph.dot"));
    coordinator.exportGraph(store, tessel::store::RowIndex::identityUpTo(3), nullptr, graph, ex::GraphExport::Format::dot);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Linkgraph exportieren");
    EXPECT_EQ(dialogs.asked[0].proposedName, "linkgraph.dot");
    EXPECT_EQ(dialogs.asked[0].filters, (QStringList{"DOT (*.dot)", "Alle Dateien (*)"}));
    EXPECT_TRUE(readBytes(path("graph.dot")).starts_with("digraph"));
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("Linkgraph nach graph.dot geschrieben."));
    // A graph export reports its file but does not record a folder, unlike the traffic-light
    // report, so revealLastFolder() would not lead to it.
    EXPECT_FALSE(coordinator.lastFolder().has_value());

    // Row 0 alone: no edge has both ends in the selection.
    dialogs.answers.push_back(path("leer.graphml"));
    // Edge 0 to 1 loses its target and edge 1 to 2 loses both ends, so none of the two remains.
    // The dialog was answered, yet no empty file may be left behind.
    tessel::store::RowIndex first = tessel::store::RowIndex::identityUpTo(1);
    coordinator.exportGraph(store, first, nullptr, graph, ex::GraphExport::Format::graphml);
    EXPECT_EQ(coordinator.lastMessage(),
              QStringLiteral("Der Graph blieb leer — keine Kante liegt mit beiden Enden in der aktuellen Auswahl."));
    EXPECT_FALSE(QFileInfo::exists(path("leer.graphml")));
}

// ---- dashboard table, integration data, SERP suggestions ----

TEST_F(ExportCoordinatorTest, DashboardTableIsCreatedThenAppendedTo) {
    auto store = testing::storeOf({"/", "/a", "/b"});
    // A fixed clock, 20000 days after the epoch, keeps the exported rows independent of the moment
    // the test runs.
    coordinator.setClock([] { return std::chrono::system_clock::time_point{std::chrono::hours(24 * 20000)}; });
    const tessel::store::RowIndex two = tessel::store::RowIndex::identityUpTo(2);
    dialogs.answers.push_back(path("verlauf.csv"));
    coordinator.exportLookerStudio(store, two, nullptr);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, "append");
    EXPECT_EQ(dialogs.asked[0].title, "Looker-Studio-Datei");
    EXPECT_EQ(dialogs.asked[0].proposedName, "pelmora-verlauf.csv");
    EXPECT_EQ(dialogs.asked[0].filters, QStringList{"CSV (*.csv)"});
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("2 Zeilen nach verlauf.csv geschrieben."));

    // The same path is answered again. As the file now exists, its rows are kept and the new ones
    // follow without a second header, and the message changes from "nach" to "an".
    dialogs.answers.push_back(path("verlauf.csv"));
    coordinator.exportLookerStudio(store, two, nullptr);
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("2 Zeilen an verlauf.csv angefügt."));
    const std::string text = readBytes(path("verlauf.csv"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);  // one header, four rows
    EXPECT_FALSE(coordinator.lastFolder().has_value());
}

TEST_F(ExportCoordinatorTest, IntegrationDataIsAlwaysCSV) {
    // With no rows there is nothing to save, so the user gets a message and no dialog.
    coordinator.exportIntegrationData({"URL", "Klicks"}, {});
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("Keine Daten aus Anbindungen — erst holen."));

    // The selected format is set to XLSX to show that this export ignores it: the proposed name
    // and the contents stay CSV.
    coordinator.setFormat(ex::TableFormat::xlsx);
    dialogs.answers.push_back(path("daten.csv"));
    coordinator.exportIntegrationData({"URL", "Klicks"}, {{"https://example.test/", "12"}, {"=1+1", "3"}});
    EXPECT_EQ(dialogs.asked.at(0).proposedName, "anbindungen.csv");
    // The cell "=1+1" is written with a leading apostrophe, so that a spreadsheet shows it as text
    // and does not calculate it as a formula. Ordinary cells stay unchanged.
    EXPECT_EQ(readBytes(path("daten.csv")), "URL,Klicks\r\nhttps://example.test/,12\r\n'=1+1,3\r\n");
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("2 Zeilen nach daten.csv geschrieben."));
    EXPECT_FALSE(coordinator.lastFolder().has_value());
}

TEST_F(ExportCoordinatorTest, SerpSuggestionsCarryWholePixelWidths) {
    // An empty list is passed over in silence, without a dialog or a message, whereas the
    // integration export explains itself in the same situation.
    coordinator.exportSerpSuggestions({});
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_FALSE(coordinator.lastMessage().has_value());

    dialogs.answers.push_back(path("serp.csv"));
    coordinator.exportSerpSuggestions({{"https://example.test/", "Alt", {"Neuer Titel der Seite", "Eine Beschreibung."}}});
    EXPECT_EQ(dialogs.asked.at(0).proposedName, "serp-vorschlaege.csv");
    const std::string text = readBytes(path("serp.csv"));
    EXPECT_TRUE(text.starts_with("URL,Originaltitel,Vorschlag Titel,Titel-Pixelbreite (Vorschlag),Vorschlag "
                                 "Beschreibung,Beschreibung-Pixelbreite (Vorschlag)\r\n"));
    // Cuts off the header by going two characters past the first CRLF, so that the single data row
    // can be compared as a whole, line end included.
    const std::string row = text.substr(text.find("\r\n") + 2);
    // Rounds the same way the expected cells need it. In the default rounding mode nearbyint takes
    // halves to the even neighbour, so 412.5 would become 412 and not 413.
    const auto whole = [](double width) { return std::to_string(static_cast<long long>(std::nearbyint(width))); };
    EXPECT_EQ(row, "https://example.test/,Alt,Neuer Titel der Seite," +
                       whole(tessel::parse::SerpPixelWidth::pixelWidth("Neuer Titel der Seite", 20)) +
                       ",Eine Beschreibung.," +
                       whole(tessel::parse::SerpPixelWidth::pixelWidth("Eine Beschreibung.", 14)) + "\r\n");
    EXPECT_EQ(coordinator.lastMessage(),
              QStringLiteral("1 SERP-Vorschlag/-Vorschläge geschrieben — Vorschlag, kein Messwert."));
    EXPECT_EQ(coordinator.lastFolder(), QFileInfo(folder.path()).absoluteFilePath());
}

// ---- sitemap ----

TEST_F(ExportCoordinatorTest, AnEmptyStoreWritesNoSitemap) {
    coordinator.exportSitemap(std::make_shared<tessel::store::URLStore>(), "https://example.test/");
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_FALSE(coordinator.lastMessage().has_value());
}

TEST_F(ExportCoordinatorTest, AStoreWithoutIndexablePagesSaysSo) {
    auto missing = testing::exportPage("/fehlt");
    // The 404 makes this stored page not indexable. The store is therefore not empty, which is why
    // a message is expected here and none in the test above.
    missing.statusCode = 404;
    auto fresh = std::make_shared<tessel::store::URLStore>();
    fresh->append(missing);
    dialogs.answers.push_back(folder.path());
    coordinator.exportSitemap(fresh, {});
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("Keine indexierbare Seite im Bestand — keine Sitemap geschrieben."));
    EXPECT_TRUE(testing::folderEntries(folder.path()).empty());
    EXPECT_FALSE(coordinator.lastFolder().has_value());
}

TEST_F(ExportCoordinatorTest, ASplitSitemapWritesEveryFileAndAnIndexWithAbsoluteLocations) {
    auto store = std::make_shared<tessel::store::URLStore>();
    const auto limit = tessel::engine::SitemapGenerator::defaultMaxURLsPerFile;
    // One page more than two full files hold, so the split must give a third file with a single
    // entry. With exactly 2 * limit pages, two files would be enough.
    for (std::int64_t i = 0; i < 2 * limit + 1; ++i) store->append(testing::exportPage("/p" + std::to_string(i)));
    dialogs.answers.push_back(folder.path());
    // No start address, as in a synthetic crawl: the index takes the store's own host.
    coordinator.exportSitemap(store, {});
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Ordner für die Sitemap");
    EXPECT_EQ(dialogs.asked[0].proposedName, "Schreiben");
    EXPECT_EQ(testing::folderEntries(folder.path()),
              (std::vector<std::string>{"sitemap-1.xml", "sitemap-2.xml", "sitemap-3.xml", "sitemap-index.xml"}));
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("3 Sitemap-Dateien plus Index geschrieben."));
    EXPECT_EQ(coordinator.lastFolder(), QFileInfo(folder.path()).absoluteFilePath());
    const std::string index = readBytes(path("sitemap-index.xml"));
    // The entry for the last part is checked, the one that exists only because of the extra page.
    // The locations in the index must be absolute, so the base address is put in front of the file
    // name.
    EXPECT_NE(index.find("<loc>https://example.test/sitemap-3.xml</loc>"), std::string::npos) << index;
    // The XML check runs only where xmllint is installed. The exit status of the lookup decides,
    // so machines without the tool skip it and do not fail.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        const std::string command = "xmllint --noout '" + path("sitemap-index.xml").toStdString() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
}

TEST_F(ExportCoordinatorTest, AForeignSitemapFileStaysAndTheSetMovesToANewName) {
    auto store = testing::storeOf({"/", "/a"});
    const std::string foreign = "<?xml version=\"1.0\"?>\n<urlset>handgemacht</urlset>\n";
    testing::writeBytes(path("sitemap.xml"), foreign);
    dialogs.answers.push_back(folder.path());
    coordinator.exportSitemap(store, "https://example.test/");
    EXPECT_EQ(readBytes(path("sitemap.xml")), foreign);
    // Here sitemap-2.xml is the free name chosen to spare the existing file, not the second part
    // of a split set as in the test above.
    EXPECT_TRUE(readBytes(path("sitemap-2.xml")).find("<loc>https://example.test/a</loc>") != std::string::npos);
    EXPECT_EQ(coordinator.lastMessage(),
              QStringLiteral("Sitemap geschrieben: sitemap-2.xml Vorhandene Dateien blieben unberührt; neu "
                             "geschrieben als: sitemap-2.xml."));

    // An earlier export of ours is replaced in place.
    const QString own = path("eigen");
    QDir().mkpath(own);
    dialogs.answers.push_back(own);
    coordinator.exportSitemap(store, "https://example.test/");
    // The second export into the same folder finds its own sitemap.xml. It must overwrite that
    // file, so no sitemap-2.xml appears and the message has no note about a changed name.
    dialogs.answers.push_back(own);
    coordinator.exportSitemap(store, "https://example.test/");
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("Sitemap geschrieben: sitemap.xml"));
    EXPECT_EQ(testing::folderEntries(own), std::vector<std::string>{"sitemap.xml"});
}

TEST_F(ExportCoordinatorTest, SitemapIndexBaseBelongsToTheStore) {
    auto store = std::make_shared<tessel::store::URLStore>();
    // The external page is put in first on purpose. If the base were simply taken from the first
    // row, the index would point to the foreign host.
    auto external = testing::exportPage("/bild", "cdn.other.test");
    external.flags = tessel::store::URLFlags::isHTML | tessel::store::URLFlags::external;
    store->append(external);
    auto home = testing::exportPage("/", "www.example.test");
    // The plainHTTP flag and the port must both show up in the derived base: http in place of
    // https, and :8080 after the host.
    home.flags = tessel::store::URLFlags::isHTML | tessel::store::URLFlags::plainHTTP;
    home.port = 8080;
    store->append(home);
    struct Case {
        const char* start;
        const char* expected;
    };
    // A start address is used as it stands, path included, if its host is one of the store's own.
    // Otherwise the base is built from the first page that is not external. The host
    // cdn.other.test is in the store but only as an external page, so it does not qualify, and
    // neither does text that is no address.
    for (const Case& c : {Case{"http://www.example.test:8080/blog/", "http://www.example.test:8080/blog/"},
                          Case{"", "http://www.example.test:8080/"},
                          Case{"https://fremd.test/", "http://www.example.test:8080/"},
                          Case{"https://cdn.other.test/", "http://www.example.test:8080/"},
                          Case{"kein Ort", "http://www.example.test:8080/"}}) {
        EXPECT_EQ(ExportCoordinator::sitemapIndexBase(*store, QString::fromUtf8(c.start)), c.expected) << c.start;
    }
    // Without any page there is no host to compare with or fall back on, so even a well-formed
    // start address gives an empty base.
    EXPECT_EQ(ExportCoordinator::sitemapIndexBase(tessel::store::URLStore(), "https://example.test/"), "");
}

// ---- every dialog cancelled ----

TEST_F(ExportCoordinatorTest, EveryCancelledDialogLeavesMessageFolderAndDiskAsTheyWere) {
    auto store = testing::storeOf({"/", "/a"});
    const auto rows = tessel::store::RowIndex::identityUpTo(2);
    auto graph = testing::makeGraph(2, {{0, 1}});
    // One completed export comes first, so that message, folder and disk hold something. A
    // cancelled dialog that wrongly cleared them would go unnoticed if they were empty from the
    // start.
    dialogs.answers.push_back(path("ampel.csv"));
    coordinator.exportVerification(verificationSummary());
    const auto message = coordinator.lastMessage();
    const auto lastFolder = coordinator.lastFolder();
    const auto before = testing::folderEntries(folder.path());

    // Each operation gets input with something to write, because several exports return before the
    // dialog when they have nothing, and then the cancel path would not be reached.
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"folder", [&] { coordinator.exportSelection({store, rows, nullptr, graph, {}, {{"Alle", "/"}}, "x"}); }},
        {"verification", [&] { coordinator.exportVerification(verificationSummary()); }},
        {"dashboard", [&] { coordinator.exportLookerStudio(store, rows, nullptr); }},
        {"integration", [&] { coordinator.exportIntegrationData({"URL"}, {{"https://example.test/"}}); }},
        {"graph", [&] { coordinator.exportGraph(store, rows, nullptr, graph, ex::GraphExport::Format::graphml); }},
        {"sitemap", [&] { coordinator.exportSitemap(store, "https://example.test/"); }},
        {"serp", [&] { coordinator.exportSerpSuggestions({{"https://example.test/", "a", {"b", "c"}}}); }},
    };
    for (const auto& [name, run] : operations) {
        const std::size_t asked = dialogs.asked.size();
        run();
        // Matters for the folder export: if a cancelled dialog had still started one, its pause
        // would now end and the checks below would see the busy flag or a new file.
        timer->advance(ExportCoordinator::exportPause);
        // Exactly one more dialog shows that the operation did ask, and did not ask again after
        // the cancel.
        EXPECT_EQ(dialogs.asked.size(), asked + 1) << name;
        EXPECT_EQ(coordinator.lastMessage(), message) << name;
        EXPECT_EQ(coordinator.lastFolder(), lastFolder) << name;
        EXPECT_FALSE(coordinator.isExporting()) << name;
        EXPECT_EQ(testing::folderEntries(folder.path()), before) << name;
    }
}

TEST_F(ExportCoordinatorTest, RevealOpensTheLastFolderOnlyWhenThereIsOne) {
    std::vector<QUrl> opened;
    // The opener is replaced so that the test records the address and does not start the desktop's
    // file manager.
    coordinator.setFolderOpener([&opened](const QUrl& url) { opened.push_back(url); });
    coordinator.revealLastFolder();
    EXPECT_TRUE(opened.empty());

    dialogs.answers.push_back(path("ampel.csv"));
    coordinator.exportVerification(verificationSummary());
    coordinator.revealLastFolder();
    // The folder is passed on as a file URL built from the absolute path, and the earlier call
    // without a folder has added nothing to the list.
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QFileInfo(folder.path()).absoluteFilePath())});
}

}  // namespace
}  // namespace pelmora
