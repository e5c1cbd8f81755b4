// The export coordinator: its selection state and what it derives from it, and the single-file
// exports, each against real files in a private folder with the dialogs answered by a script.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <TesselExport/ReportCatalog.h>

#include "ExportTestSupport.h"
#include "MainWindow/ExportCoordinator.h"
#include "MainWindow/ManualTaskTimer.h"

namespace pelmora {
namespace {

namespace ex = tessel::exporting;
using tessel::core::NormalizedURL;
using tessel::engine::Verification;
using testing::ExportDialogs;
using testing::readBytes;

// Tests the coordinator without any widgets: first the selection state, its change signals and the
// values derived from it, then the verification report from dialog to file. Each test gets a new
// coordinator, scripted dialogs and a temporary folder from the fixture, so no choice carries over
// between tests. An export test queues a path as the dialog's answer, calls exportVerification,
// then compares the recorded question, the bytes on disk, and the last message and folder. Leaving
// the answer out plays a cancelled dialog.
NormalizedURL url(const std::string& path) { return NormalizedURL{"https", "example.test", std::nullopt, path, std::nullopt}; }

class ExportCoordinatorTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes to a folder
    // that could not be created.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Only joins names and creates nothing, so it can also name a path whose parent folder does
    // not exist.
    QString path(const QString& name) const { return folder.filePath(name); }

    // The dialogs and the timer come before the coordinator, whose constructor receives them;
    // members are initialised in this order.
    ExportDialogs dialogs;
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    ExportCoordinator coordinator{dialogs, timer};
    QTemporaryDir folder;
};

// ---- selection ----

TEST_F(ExportCoordinatorTest, NewCoordinatorHoldsCSVWithNothingChosen) {
    EXPECT_EQ(coordinator.format(), ex::TableFormat::csv);
    EXPECT_TRUE(coordinator.selectedReportIDs().empty());
    EXPECT_FALSE(coordinator.includeFullTable());
    // The basic bundle is preselected although the full table is off, so a non-empty bundle set
    // alone does not make hasSelection() true.
    EXPECT_EQ(coordinator.selectedColumnBundles(), std::set<ExportColumnBundle>{ExportColumnBundle::basic});
    EXPECT_FALSE(coordinator.includeDuplicates());
    EXPECT_FALSE(coordinator.isExporting());
    EXPECT_FALSE(coordinator.lastMessage().has_value());
    EXPECT_FALSE(coordinator.lastFolder().has_value());
    EXPECT_FALSE(coordinator.hasSelection());
}

TEST_F(ExportCoordinatorTest, AssigningTheCurrentValueSignalsNothing) {
    // The spies are attached before the first setter call, so even a signal from the very first
    // assignment would be counted.
    QSignalSpy format(&coordinator, &ExportCoordinator::formatChanged);
    QSignalSpy reports(&coordinator, &ExportCoordinator::selectedReportIDsChanged);
    QSignalSpy fullTable(&coordinator, &ExportCoordinator::includeFullTableChanged);
    QSignalSpy bundles(&coordinator, &ExportCoordinator::selectedColumnBundlesChanged);
    QSignalSpy duplicates(&coordinator, &ExportCoordinator::includeDuplicatesChanged);

    // Each of these six calls repeats a default value, including removing a report that was not
    // selected and adding a bundle that already was. One sum is enough, as a single stray signal
    // makes it non-zero.
    coordinator.setFormat(ex::TableFormat::csv);
    coordinator.setSelectedReportIDs({});
    coordinator.setReportSelected("readability", false);
    coordinator.setIncludeFullTable(false);
    coordinator.setBundleSelected(ExportColumnBundle::basic, true);
    coordinator.setIncludeDuplicates(false);
    EXPECT_EQ(format.count() + reports.count() + fullTable.count() + bundles.count() + duplicates.count(), 0);

    coordinator.setFormat(ex::TableFormat::xlsx);
    coordinator.setReportSelected("readability", true);
    // Repeats the line above, so the report count must stay at 1.
    coordinator.setReportSelected("readability", true);
    coordinator.setIncludeFullTable(true);
    coordinator.setBundleSelected(ExportColumnBundle::social, true);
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
    // Parsing is case-sensitive: the capital B is enough for the name to be refused.
    EXPECT_FALSE(exportColumnBundleFromRaw("Basic").has_value());
    EXPECT_FALSE(exportColumnBundleFromRaw("").has_value());
}

TEST_F(ExportCoordinatorTest, FullTableColumnsListEachColumnOnceInBundleOrder) {
    // Social is written first, yet the expected list starts with the basic columns: the order in
    // which bundles are chosen has no effect on the column order.
    coordinator.setSelectedColumnBundles({ExportColumnBundle::social, ExportColumnBundle::basic});
    std::vector<ex::ExportColumn> expected(ex::ExportColumns::basicSet.begin(), ex::ExportColumns::basicSet.end());
    for (ex::ExportColumn column : ex::ExportColumns::socialSet) {
        if (column != ex::ExportColumn::url) expected.push_back(column);  // url is already listed
    }
    EXPECT_EQ(coordinator.fullTableColumns(), expected);

    // Without bundles the list is really empty; not even the url column is added by itself.
    coordinator.setSelectedColumnBundles({});
    EXPECT_TRUE(coordinator.fullTableColumns().empty());
}

TEST_F(ExportCoordinatorTest, CurrentPresetTakesReportsInCatalogueOrderAndColumnsEvenWithoutFullTable) {
    // Chosen in an order that differs from the expected one. Alphabetical order, which a std::set
    // of ids would give, starts with orphan-pages, so only the catalogue's order yields
    // redirect-chains, orphan-pages, readability.
    coordinator.setReportSelected("readability", true);
    coordinator.setReportSelected("redirect-chains", true);
    coordinator.setReportSelected("orphan-pages", true);
    coordinator.setFormat(ex::TableFormat::tsv);
    const ex::ExportPreset preset = coordinator.currentPreset();
    EXPECT_EQ(preset.name, "Pelmora-Export");
    EXPECT_EQ(preset.reportIDs, (std::vector<std::string>{"redirect-chains", "orphan-pages", "readability"}));
    EXPECT_FALSE(preset.includesFullTable);
    // The columns are filled from the preselected basic bundle although includesFullTable is
    // false, so a reader of the preset must check that flag and not whether columns are present.
    EXPECT_EQ(preset.columns, coordinator.fullTableColumns());
    EXPECT_EQ(preset.format, ex::TableFormat::tsv);
}

TEST_F(ExportCoordinatorTest, HasSelectionCountsReportsFullTableAndDuplicates) {
    struct Case {
        const char* name;
        bool report, fullTable, duplicates, expected;
    };
    // All cases share one coordinator. Each pass therefore sets all three choices, or a true value
    // from one case would leak into the next.
    for (const Case& c : {Case{"nothing", false, false, false, false}, Case{"report", true, false, false, true},
                          Case{"full table", false, true, false, true}, Case{"duplicates", false, false, true, true}}) {
        coordinator.setSelectedReportIDs(c.report ? std::set<std::string>{"cookies"} : std::set<std::string>{});
        coordinator.setIncludeFullTable(c.fullTable);
        coordinator.setIncludeDuplicates(c.duplicates);
        EXPECT_EQ(coordinator.hasSelection(), c.expected) << c.name;
    }
}

// ---- traffic-light report ----

Verification::Summary verificationSummary() {
    // One result for each of five outcomes. The values are positional: old URL, expected target,
    // outcome, hop count, status. The /nie entry has no status, which must become an empty last
    // field and not a 0.
    Verification::Summary summary;
    summary.results.push_back({url("/alt"), url("/neu"), Verification::Outcome::korrekt, 1, std::int16_t{200}});
    summary.results.push_back({url("/weg"), url("/ziel"), Verification::Outcome::notFound, 0, std::int16_t{404}});
    summary.results.push_back({url("/nie"), url("/da"), Verification::Outcome::nichtAbgerufen, 0, std::nullopt});
    summary.results.push_back({url("/a"), url("/b"), Verification::Outcome::kette, 3, std::int16_t{200}});
    summary.results.push_back({url("/c"), url("/d"), Verification::Outcome::falschesZiel, 1, std::int16_t{301}});
    return summary;
}

TEST_F(ExportCoordinatorTest, TrafficLightReportWritesOneLabelledRowPerResult) {
    dialogs.answers.push_back(path("ampel.csv"));
    coordinator.exportVerification(verificationSummary());

    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, "save");
    EXPECT_EQ(dialogs.asked[0].title, "Ampel-Report exportieren");
    EXPECT_EQ(dialogs.asked[0].proposedName, "ampel-report.csv");
    EXPECT_EQ(dialogs.asked[0].filters, QStringList{"CSV (*.csv)"});
    // Compared byte for byte, so the CRLF line ends, the final line break and the absence of a
    // byte order mark are all fixed. In the /weg row the first 404 is the label for notFound and
    // the second is the status code.
    EXPECT_EQ(readBytes(path("ampel.csv")),
              "Alte URL,Erwartetes Ziel,Befund,Hops,Status\r\n"
              "https://example.test/alt,https://example.test/neu,Korrekt,1,200\r\n"
              "https://example.test/weg,https://example.test/ziel,404,0,404\r\n"
              "https://example.test/nie,https://example.test/da,Nicht abgerufen,0,\r\n"
              "https://example.test/a,https://example.test/b,Kette,3,200\r\n"
              "https://example.test/c,https://example.test/d,Falsches Ziel,1,301\r\n");
    EXPECT_EQ(coordinator.lastMessage(), QStringLiteral("Ampel-Report geschrieben: ampel.csv."));
    // The recorded folder is the one containing the written file, not the file's own path.
    EXPECT_EQ(coordinator.lastFolder(), QFileInfo(folder.path()).absoluteFilePath());
}

TEST_F(ExportCoordinatorTest, TrafficLightReportFollowsTheChosenFormat) {
    coordinator.setFormat(ex::TableFormat::tsv);
    dialogs.answers.push_back(path("ampel.tsv"));
    coordinator.exportVerification(verificationSummary());
    // Both the proposed suffix and the separator come from the chosen format; comparing the header
    // row is enough to see the tabs.
    EXPECT_EQ(dialogs.asked.at(0).proposedName, "ampel-report.tsv");
    EXPECT_TRUE(readBytes(path("ampel.tsv")).starts_with("Alte URL\tErwartetes Ziel\tBefund\tHops\tStatus\r\n"));
}

TEST_F(ExportCoordinatorTest, TrafficLightReportIntoAMissingFolderFailsWithoutRecordingAFolder) {
    QSignalSpy folders(&coordinator, &ExportCoordinator::lastFolderChanged);
    // The folder "fehlt" is never created, and the export does not create it either, so opening
    // the file fails.
    dialogs.answers.push_back(path("fehlt/ampel.csv"));
    coordinator.exportVerification(verificationSummary());
    // The ASSERT protects the dereference below, since reading an empty optional is undefined
    // behaviour.
    ASSERT_TRUE(coordinator.lastMessage().has_value());
    EXPECT_TRUE(coordinator.lastMessage()->startsWith("Export fehlgeschlagen: cannotOpenFile("))
        << coordinator.lastMessage()->toStdString();
    EXPECT_FALSE(coordinator.lastFolder().has_value());
    EXPECT_EQ(folders.count(), 0);
}

TEST_F(ExportCoordinatorTest, CancelledTrafficLightDialogChangesNothing) {
    // No answer is queued, so the dialog is asked once and returns as cancelled; no message,
    // folder or file may result.
    coordinator.exportVerification(verificationSummary());
    EXPECT_EQ(dialogs.asked.size(), 1u);
    EXPECT_FALSE(coordinator.lastMessage().has_value());
    EXPECT_FALSE(coordinator.lastFolder().has_value());
    EXPECT_TRUE(testing::folderEntries(folder.path()).empty());
}

}  // namespace
}  // namespace pelmora
