// The export sheet over a real coordinator, offscreen: what a fresh window shows, the toggles
// writing through to the coordinator, the bundles hidden but kept, the duplicates toggle, the
// busy overlay during a folder export and the message row with its reveal button.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <TesselExport/ReportCatalog.h>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include <Export/ExportCoordinator.h>
#include <Export/ExportSheetView.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace ex = tessel::exporting;

// Drives a shown export sheet against a real coordinator and checks both directions: clicks on the
// sheet are read back through the coordinator's getters, and coordinator changes through the
// widgets. The fixture owns the coordinator and all it needs, while each test holds its own sheets
// as locals, so a sheet is gone before the coordinator it refers to. Choices live in the
// coordinator, which is why a second sheet can show what an earlier one left. The folder export
// needs a fixed order: queue the dialog answer, click Export, check the busy state, then advance
// the timer and wait for the end.
class ExportSheetViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Stands in for the window that opens the sheet: the callback runs when Export is clicked and
    // passes the store with every row index to the coordinator. The count given here is the one
    // the duplicates toggle displays.
    std::unique_ptr<ExportSheetView> makeSheet(qsizetype duplicateClusters = 0) {
        auto sheet = std::make_unique<ExportSheetView>(coordinator, duplicateClusters, [this] {
            ExportCoordinator::FolderExportInput input;
            input.store = store;
            input.index = tessel::store::RowIndex::identityUpTo(store->count());
            coordinator.exportSelection(std::move(input));
        });
        // Showing is needed for the visibility checks: in a hidden window isVisible() is false for
        // every child, so checks that something is hidden would pass without proving anything.
        sheet->show();
        return sheet;
    }

    // Declared before the coordinator because members are initialised in declaration order and the
    // coordinator's constructor takes both the dialogs and the timer.
    testing::ExportDialogs dialogs;
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    ExportCoordinator coordinator{dialogs, timer};
    QTemporaryDir folder;
    std::shared_ptr<tessel::store::URLStore> store = testing::storeOf({"/", "/a"});
};

TEST_F(ExportSheetViewTest, FreshWindowShowsCSVNothingChosenAndExportDisabled) {
    const auto sheet = makeSheet();
    EXPECT_EQ(sheet->size(), QSize(520, 560));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->formatGroup()->checkedId(), static_cast<int>(ex::TableFormat::csv));
    QStringList segments;
    for (QAbstractButton* button : sheet->formatGroup()->buttons()) segments << button->text();
    EXPECT_EQ(segments, (QStringList{"CSV", "TSV", "JSON", "XLSX"}));
    for (const ex::AnyNamedReport& report : ex::ReportCatalog::all()) {
        QCheckBox* toggle = sheet->reportToggle(report.id);
        // The lookup is by report id. The ASSERT ends the test on a missing toggle, before the
        // next line would dereference a null pointer.
        ASSERT_NE(toggle, nullptr) << report.id;
        EXPECT_EQ(toggle->text().toStdString(), report.title);
        EXPECT_FALSE(toggle->isChecked()) << report.id;
    }
    EXPECT_FALSE(sheet->fullTableToggle()->isChecked());
    EXPECT_FALSE(sheet->bundleBox()->isVisible());
    EXPECT_FALSE(sheet->duplicatesToggle()->isChecked());
    EXPECT_FALSE(sheet->messageRow()->isVisible());
    EXPECT_FALSE(sheet->busyOverlay()->isVisible());
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    EXPECT_TRUE(sheet->exportButton()->isDefault());
    EXPECT_EQ(sheet->exportButton()->text(), QStringLiteral("Exportieren…"));
}

TEST_F(ExportSheetViewTest, FullTableShowsTheBundlesAndHidingThemKeepsTheChoice) {
    const auto sheet = makeSheet();
    sheet->fullTableToggle()->click();
    EXPECT_TRUE(coordinator.includeFullTable());
    EXPECT_TRUE(sheet->bundleBox()->isVisible());
    QStringList titles;
    for (ExportColumnBundle bundle : allExportColumnBundles) titles << sheet->bundleToggle(bundle)->text();
    EXPECT_EQ(titles, (QStringList{"Grunddaten", "On-Page", "Social Media", "Technisch"}));
    EXPECT_TRUE(sheet->bundleToggle(ExportColumnBundle::basic)->isChecked());
    EXPECT_FALSE(sheet->bundleToggle(ExportColumnBundle::social)->isChecked());

    sheet->bundleToggle(ExportColumnBundle::social)->click();
    // The second click unticks the full table, which hides the bundle box. The set in the
    // coordinator must still hold the preselected basic bundle and the social one just added.
    sheet->fullTableToggle()->click();
    EXPECT_FALSE(sheet->bundleBox()->isVisible());
    EXPECT_EQ(coordinator.selectedColumnBundles(),
              (std::set<ExportColumnBundle>{ExportColumnBundle::basic, ExportColumnBundle::social}));
}

TEST_F(ExportSheetViewTest, OneReportEnablesExportWhateverTheBundles) {
    const auto sheet = makeSheet();
    // With no bundle chosen and the full table off, the report is the only thing that can enable
    // Export.
    coordinator.setSelectedColumnBundles({});
    QCheckBox* readability = sheet->reportToggle("readability");
    readability->click();
    EXPECT_EQ(coordinator.selectedReportIDs(), std::set<std::string>{"readability"});
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    readability->click();
    EXPECT_TRUE(coordinator.selectedReportIDs().empty());
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
}

TEST_F(ExportSheetViewTest, FormatSegmentsAndCoordinatorStayInStep) {
    const auto sheet = makeSheet();
    sheet->formatGroup()->button(static_cast<int>(ex::TableFormat::xlsx))->click();
    EXPECT_EQ(coordinator.format(), ex::TableFormat::xlsx);
    // The opposite direction: a change made in the coordinator, without any click, has to move the
    // checked segment.
    coordinator.setFormat(ex::TableFormat::tsv);
    EXPECT_EQ(sheet->formatGroup()->checkedId(), static_cast<int>(ex::TableFormat::tsv));
}

TEST_F(ExportSheetViewTest, DuplicatesToggleCountsInGermanAndKeepsAnEarlierChoiceAtZero) {
    // Set before any sheet exists, so each sheet has to take its initial state from the
    // coordinator rather than wait for a change signal.
    coordinator.setIncludeDuplicates(true);
    {
        const auto sheet = makeSheet(0);
        EXPECT_EQ(sheet->duplicatesToggle()->text(), QStringLiteral("Duplikat-Cluster — 0"));
        EXPECT_FALSE(sheet->duplicatesToggle()->isEnabled());
        EXPECT_TRUE(sheet->duplicatesToggle()->isChecked());
        // A disabled toggle still counts while it is ticked: the stored choice alone keeps Export
        // enabled, even with 0 clusters.
        EXPECT_TRUE(sheet->exportButton()->isEnabled());
    }
    const auto sheet = makeSheet(1234);
    EXPECT_EQ(sheet->duplicatesToggle()->text(), QStringLiteral("Duplikat-Cluster — 1.234"));
    EXPECT_TRUE(sheet->duplicatesToggle()->isEnabled());
    // The toggle starts ticked because of the choice made at the top, so one click clears it.
    sheet->duplicatesToggle()->click();
    EXPECT_FALSE(coordinator.includeDuplicates());
}

TEST_F(ExportSheetViewTest, OverlayCoversTheSheetWhileExportingThenTheOutcomeShows) {
    const auto sheet = makeSheet();
    std::vector<QUrl> opened;
    // Records the URL instead of opening a file manager on the machine running the tests.
    coordinator.setFolderOpener([&opened](const QUrl& url) { opened.push_back(url); });
    sheet->fullTableToggle()->click();
    // Has to be queued before the click, since the scripted dialog takes its answer from here;
    // with no answer it counts as cancelled.
    dialogs.answers.push_back(folder.filePath("Export"));
    sheet->exportButton()->click();

    // The timer has not been advanced yet, so the export is still in its pause and the busy state
    // can be checked without a race.
    EXPECT_TRUE(sheet->busyOverlay()->isVisible());
    EXPECT_EQ(sheet->busyOverlay()->geometry(), sheet->rect());
    EXPECT_NE(sheet->busyOverlay()->findChild<QLabel*>("exportiere"), nullptr);
    EXPECT_FALSE(sheet->exportButton()->isEnabled());

    timer->advance(ExportCoordinator::exportPause);
    // The export may finish only after the pause, so the test waits for it. The ASSERT stops here
    // on a timeout, as the checks below describe the finished state.
    ASSERT_TRUE(testing::waitUntil([&] { return !coordinator.isExporting(); }));
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open";
    EXPECT_FALSE(sheet->busyOverlay()->isVisible());
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    EXPECT_TRUE(sheet->messageRow()->isVisible());
    EXPECT_EQ(sheet->messageLabel()->text(), QStringLiteral("1 Datei(en) nach Export exportiert."));
    EXPECT_EQ(sheet->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(sheet->revealButton()->isVisible());
    EXPECT_EQ(sheet->revealButton()->text(), QStringLiteral("Im Dateimanager zeigen"));
    sheet->revealButton()->click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QFileInfo(folder.filePath("Export")).absoluteFilePath())});
}

TEST_F(ExportSheetViewTest, AMessageFromTheToolbarShowsWithoutRevealWhenNoFolderIsKnown) {
    // Runs before the sheet is built, so the sheet must show a message that already exists. This
    // failed graph export leaves no folder to reveal, hence the hidden button.
    coordinator.exportGraph(store, tessel::store::RowIndex::identityUpTo(2), nullptr, nullptr,
                            ex::GraphExport::Format::graphml);
    const auto sheet = makeSheet();
    EXPECT_TRUE(sheet->messageRow()->isVisible());
    EXPECT_TRUE(sheet->messageLabel()->text().startsWith(QStringLiteral("Kein Graph: ")));
    EXPECT_FALSE(sheet->revealButton()->isVisible());
}

TEST_F(ExportSheetViewTest, CloseOnlyDismisses) {
    const auto sheet = makeSheet();
    sheet->reportToggle("cookies")->click();
    sheet->closeButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(coordinator.selectedReportIDs(), std::set<std::string>{"cookies"});
    // The first sheet is closed but still alive; the new one reads the ticked report from the
    // coordinator both share.
    const auto again = makeSheet();
    EXPECT_TRUE(again->reportToggle("cookies")->isChecked());
}

}  // namespace
}  // namespace pelmora
