// The reports pane on the offscreen platform under a German locale: its content states, the
// button, the footer's counts and colour, the estimated column widths, the table model under
// QAbstractItemModelTester, and its look (alternating row shades, grabbed as PNG).
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <TesselExport/ReportContext.h>

#include "AppTestSupport.h"
#include "ExportTestSupport.h"
#include <Common/UnavailableContent.h>
#include <Common/ToneColor.h>
#include <Reports/ReportTableModel.h>
#include <Reports/ReportsController.h>
#include <Reports/ReportsView.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace ex = tessel::exporting;

// A report of `rows` rows: a counter and a fixed text, plus `extra` texts beyond the columns.
ex::AnyNamedReport fixed(const std::string& id, int rows, std::string text = "x", int extra = 0) {
    // The lambda copies its parameters, so the report stays valid after this call returns. It
    // ignores the context, which makes its output depend on the arguments alone. The header keeps
    // two titles whatever `extra` is: with `extra` 1 each row has three cells under two titles.
    return ex::AnyNamedReport{id, "Titel " + id, "Beschreibung " + id, {"Nr", "Text"},
                              [rows, text, extra](const ex::ReportContext&) {
                                  ex::ReportTable table;
                                  for (int i = 0; i < rows; ++i) {
                                      ex::ReportRow row{std::to_string(i), text};
                                      for (int e = 0; e < extra; ++e) row.push_back("mehr");
                                      table.push_back(std::move(row));
                                  }
                                  return table;
                              }};
}

// Puts a real view on a real controller whose catalogue holds four canned reports. Time moves only
// when a test advances the manual timer, while the rows still come from a worker and have to be
// waited for. Members are destroyed in reverse order, so the tester goes before the view that owns
// its model, and the view before the controller it was built on; keep that order when adding
// members.
class ReportsViewTest : public ::testing::Test {
protected:
    ReportsViewTest() {
        controller = std::make_unique<ReportsController>(ReportsController::Environment{
            .timer = timer,
            .buildContext = {},
            .catalogue = {fixed("viele", 2500), fixed("wenige", 40), fixed("leer", 0),
                          fixed("breit", 3, std::string(100, 'w'), 1)},
        });
        ReportsPaneSource source;
        // These callbacks capture the fixture and read its members when called, not now. A test
        // can therefore replace `store` or change `edges` afterwards and have the view pick that
        // up with refresh().
        source.storeRows = [this] { return store->count(); };
        source.linkEdges = [this] { return edges; };
        // The request names no report: the controller runs whichever one is selected, so a test
        // has to pick one before it clicks the button.
        source.run = [this] {
            controller->run({.store = store,
                             .index = tessel::store::RowIndex::identityUpTo(store->count()),
                             .pageFindings = nullptr,
                             .linkGraph = nullptr,
                             .focusURL = std::nullopt,
                             .greenHosts = {},
                             .greenHostsRevision = 0});
        };
        view = std::make_unique<ReportsView>(*controller, std::move(source));
        // In fatal mode an inconsistent model ends the test program at once, so every test of this
        // fixture also checks the model's signals and indexes while it changes.
        tester = std::make_unique<QAbstractItemModelTester>(view->tableModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        view->resize(900, 600);
        view->show();
        // EXPECT rather than ASSERT, because the fatal assertions of GoogleTest return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Imitates a user's choice in the picker. An unknown id gives position -1 and fails here, but
    // the assertion leaves only this helper, and the calling test goes on.
    void pick(const std::string& id) {
        const int position = view->picker()->findData(QString::fromStdString(id));
        ASSERT_GE(position, 0);
        view->picker()->setCurrentIndex(position);
        // QComboBox emits activated only for user interaction, not for setCurrentIndex, so the
        // signal is sent by hand.
        emit view->picker()->activated(position);
    }
    // The order matters: the click starts the run, advancing the timer ends the pause before the
    // computation, and the wait processes events until the worker's result has landed.
    void runPicked() {
        view->runButton()->click();
        timer->advance(ReportsController::pause);
        ASSERT_TRUE(testing::waitUntil([&] { return !controller->isLoading(); }));
    }
    QColor footerColour() const { return view->footer()->palette().color(QPalette::WindowText); }

    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    std::shared_ptr<tessel::store::URLStore> store = testing::storeOf({"/", "/a", "/b"});
    std::int64_t edges = 0;
    std::unique_ptr<ReportsController> controller;
    std::unique_ptr<ReportsView> view;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ReportsViewTest, AnEmptyStoreShowsNoCrawlAndCannotRun) {
    store = std::make_shared<tessel::store::URLStore>();
    // Swapping the fixture's pointer notifies nobody, so the view has to be told to read the row
    // count again.
    view->refresh();
    EXPECT_EQ(view->content(), ReportsView::Content::noCrawl);
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Kein Crawl geladen"));
    EXPECT_EQ(view->emptyState()->description(), QStringLiteral("Erst crawlen oder einen Bestand öffnen."));
    EXPECT_FALSE(view->runButton()->isEnabled());
}

TEST_F(ReportsViewTest, TheButtonRunsThePickedReportAndTheFooterSaysWhatWasCut) {
    pick("viele");
    EXPECT_EQ(view->content(), ReportsView::Content::notRun);
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Noch nicht ausgewertet"));
    EXPECT_EQ(view->description()->text(), QStringLiteral("Beschreibung viele"));
    EXPECT_TRUE(view->runButton()->isEnabled());

    view->runButton()->click();
    // The pause has not elapsed yet, so these checks see the loading state before any row is
    // computed.
    EXPECT_FALSE(view->runButton()->isEnabled());
    EXPECT_TRUE(view->progressCaption()->isVisible());
    EXPECT_EQ(view->progressCaption()->text(), QStringLiteral("Wird ausgewertet \u2026"));
    timer->advance(ReportsController::pause);
    // The rows are made on a worker: the progress shows until they land.
    EXPECT_TRUE(view->progressCaption()->isVisible());
    ASSERT_TRUE(testing::waitUntil([&] { return !controller->isLoading(); }));

    EXPECT_EQ(view->content(), ReportsView::Content::table);
    EXPECT_FALSE(view->progressCaption()->isVisible());
    // The report makes 2500 rows and the controller publishes 2000 of them. The footer needs both
    // numbers, and its dots are the thousands separators of the German default locale set by the
    // test environment.
    EXPECT_EQ(view->tableModel()->rowCount(), 2000);
    EXPECT_EQ(view->footer()->text(), QStringLiteral("2.000 von 2.500 Zeilen \u2014 der Rest steht im Export"));
    EXPECT_EQ(footerColour(), toneColor(Tone::orange, view->palette()));
    EXPECT_TRUE(view->buildTime()->isVisible());
    // Only the unit is compared, since the measured time differs from run to run.
    EXPECT_TRUE(view->buildTime()->text().endsWith(QStringLiteral(" ms")));

    // Another pick hides the output and its time; picking it again shows both.
    pick("wenige");
    EXPECT_EQ(view->content(), ReportsView::Content::notRun);
    EXPECT_FALSE(view->buildTime()->isVisible());
    pick("viele");
    EXPECT_EQ(view->content(), ReportsView::Content::table);
    EXPECT_TRUE(view->buildTime()->isVisible());

    pick("wenige");
    runPicked();
    EXPECT_EQ(view->footer()->text(), QStringLiteral("40 Zeilen"));
    // 40 rows lie below the cap, so nothing was cut and the footer goes back from orange to the
    // secondary tone.
    EXPECT_EQ(footerColour(), toneColor(Tone::secondary, view->palette()));
}

TEST_F(ReportsViewTest, NoRowsExplainsTheMissingEdgesOnlyWithoutEdges) {
    pick("leer");
    runPicked();
    EXPECT_EQ(view->content(), ReportsView::Content::noRows);
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Keine Zeilen"));
    EXPECT_EQ(view->emptyState()->description(),
              QStringLiteral("Nichts gefunden. Kantenbasierte Reports (Anchor Texts) brauchen \u201EEinzelne Links "
                             "speichern\u201C in den Crawl-Einstellungen."));
    edges = 1;
    // No second run happens here: the empty result stays, and only the edge count read through the
    // callback changes the explanation.
    view->refresh();
    EXPECT_EQ(view->emptyState()->description(), QStringLiteral("Nichts gefunden."));
}

TEST(ReportTableModelWidths, SevenPerCharacterPlusTwelveWithinSixtyAndFourHundredTwenty) {
    // Ten "ä" written as a and a combining diaeresis: ten characters, twenty code points.
    std::string composed;
    // The two escaped bytes are the UTF-8 form of the combining diaeresis U+0308, so each pass
    // adds one visible character made of two code points.
    for (int i = 0; i < 10; ++i) composed += "a\xCC\x88";
    struct Row {
        const char* name;
        std::string title;
        std::string text;
        int width;
    };
    // The wider of title and text counts, then the limits apply. "Nr" gives 2 * 7 + 12 = 26,
    // raised to 60; 100 characters give 712, cut to 420. The ten composed characters give 82,
    // where counting code points would give 152.
    const Row rows[] = {
        {"short", "Nr", "1", 60},
        {"a title of 20", std::string(20, 't'), "", 20 * 7 + 12},
        {"100 characters", "T", std::string(100, 'w'), 420},
        {"graphemes, not code points", "T", composed, 82},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only one title is passed, so the second cell must neither add a width nor widen the
        // first column.
        const auto widths = ReportTableModel::columnWidths({row.title}, {{row.text, "beyond the columns, ignored"}});
        ASSERT_EQ(widths.size(), 1u);
        EXPECT_EQ(widths[0], row.width);
    }
    // Index 1 lies past the single estimated width, so the default of 120 applies.
    EXPECT_EQ(ReportTableModel::widthAt({60}, 1), 120);
}

TEST_F(ReportsViewTest, TheTableSetsTheEstimatedWidthsAndWidensForExtraCells) {
    pick("breit");
    runPicked();
    // Two titles, but three cells in each row: the model takes its column count from the longest
    // row.
    ASSERT_EQ(view->tableModel()->columnCount(), 3);
    EXPECT_EQ(view->table()->columnWidth(0), 60);
    EXPECT_EQ(view->table()->columnWidth(1), 420);
    EXPECT_EQ(view->table()->columnWidth(2), 120);
    // The extra column has no title, and the header has to answer with empty text instead of
    // reading past the titles.
    EXPECT_EQ(view->tableModel()->headerData(2, Qt::Horizontal).toString(), QString());
    // Tooltips carry the full text, escaped.
    EXPECT_TRUE(view->tableModel()->index(0, 1).data(Qt::ToolTipRole).toString().contains(
        QString::fromStdString(std::string(100, 'w'))));
}

TEST(ReportTableModel, CellTextIsNeverReadAsMarkupAndShortRowsEndEarly) {
    ReportTableModel model;
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setContent({"A", "B"}, {{"1", "<b>fett</b>"}, {"2"}});
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("<b>fett</b>"));
    // Qt may render a tooltip as rich text, so the markup has to arrive there escaped, while the
    // display text above stays raw. Checking with contains leaves room for text around the cell's
    // content.
    EXPECT_TRUE(model.index(0, 1).data(Qt::ToolTipRole).toString().contains(QStringLiteral("&lt;b&gt;fett")));
    EXPECT_FALSE(model.index(1, 1).data().isValid());  // a short row ends early
}

TEST_F(ReportsViewTest, CtrlCCopiesTheSelectedCells) {
    pick("wenige");
    runPicked();
    view->table()->setFocus();
    // The selection spans rows 1 to 2 and columns 0 to 1. The report counts from 0, so model row 1
    // holds "1". Cells are joined by tabs and rows by line breaks, with none after the last row.
    view->table()->selectionModel()->select(QItemSelection(view->tableModel()->index(1, 0),
                                                           view->tableModel()->index(2, 1)),
                                            QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(view->table(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1\tx\n2\tx"));
}

TEST_F(ReportsViewTest, LookRowsAlternateInShade) {
    pick("wenige");
    runPicked();
    QTableView& table = *view->table();
    // The viewport is grabbed rather than the whole table, because visualRect below answers in
    // viewport coordinates; a grab with headers would shift every sampled point.
    const QImage shot = table.viewport()->grab().toImage();
    ASSERT_TRUE(shot.save(testing::lookFile(QStringLiteral("report-table.png"))));
    // Reading the file back shows that a decodable image was written, not merely that save
    // reported success.
    ASSERT_FALSE(QImage(testing::lookFile(QStringLiteral("report-table.png"))).isNull());
    // A blank spot of each of the first rows: past the short texts of the wide second column.
    const auto shade = [&](int row) {
        const QRect cell = table.visualRect(view->tableModel()->index(row, 1));
        return shot.pixelColor(cell.right() - 4, cell.center().y());
    };
    // Shades are compared with each other instead of with fixed colours, so the test holds under
    // any palette: neighbours differ, and rows two apart match.
    EXPECT_NE(shade(0), shade(1));
    EXPECT_EQ(shade(0), shade(2));
    EXPECT_EQ(shade(1), shade(3));
}

}  // namespace
}  // namespace pelmora
