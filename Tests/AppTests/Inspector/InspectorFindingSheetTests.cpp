// The finding sheet: its table model (under QAbstractItemModelTester) with and without
// subjects, the sort by occurrences and the copy texts; and the sheet's window: the total,
// the note, header clicks, the buttons and the row menu, copying through a recording desktop.
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Common/RecordingDesktop.h>
#include <Common/ToneColor.h>
#include <Inspector/InspectorFindingSheetModel.h>
#include <Inspector/InspectorFindingSheetView.h>

namespace pelmora {
namespace {

using AggregatedLine = InspectorFindings::AggregatedLine;

// The inner braces fill the finding in the order text, alarming, subject, detail, and the outer
// ones add the count. The parameters run differently: alarming comes last, so calls that don't
// need it can leave it out.
AggregatedLine line(std::string text, std::int64_t occurrences, std::optional<std::string> subject = std::nullopt,
                    std::optional<std::string> detail = std::nullopt, bool alarming = false) {
    return {{std::move(text), alarming, std::move(subject), std::move(detail)}, occurrences};
}

// Kind and title are the same for every sheet built here, so the tests differ in their lines
// alone.
InspectorFindingSheet sheetOf(std::vector<AggregatedLine> lines) {
    return {InspectorFindingKind::images, "Bilder", std::move(lines)};
}

// Reads the display texts through the model interface in the current row order, so one comparison
// checks both the content and the sorting.
std::vector<QString> column(const QAbstractItemModel& model, int c) {
    std::vector<QString> out;
    for (int r = 0; r < model.rowCount(); ++r) out.push_back(model.index(r, c).data().toString());
    return out;
}

TEST(InspectorFindingSheetModel, OpensSortedByOccurrencesHighestFirstAndOnlyThatColumnSorts) {
    InspectorFindingSheetModel model(sheetOf({line("a", 1), line("b", 5), line("c", 2), line("d", 5)}));
    // In Fatal mode a breach of the item model contract aborts the run. The tester stays attached,
    // so it also watches the sort calls further down.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_FALSE(model.hasSubjects());
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Befund"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Vorkommen"));
    // Stable: of the two fives, the one seen first stays first.
    EXPECT_EQ(column(model, 0), (std::vector<QString>{"b", "d", "c", "a"}));
    // The tie keeps b before d in this direction too. Simply reversing the descending rows would
    // give a, c, d, b instead.
    model.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(column(model, 0), (std::vector<QString>{"a", "c", "b", "d"}));
    model.sort(0, Qt::DescendingOrder);  // "Befund" does not sort
    EXPECT_EQ(column(model, 0), (std::vector<QString>{"a", "c", "b", "d"}));
    // The refused sort must not change the reported order either; the rows are still ascending
    // although descending was asked for.
    EXPECT_EQ(model.order(), Qt::AscendingOrder);
}

TEST(InspectorFindingSheetModel, WithSubjectsTheFileColumnShowsTheShortSubjectAndFindingTheDetail) {
    // Each row covers one case: a URL as subject, a line without a detail, and a subject made of
    // slashes alone.
    InspectorFindingSheetModel model(sheetOf({
        line("https://shop.test/bilder/logo.png: alt fehlt", 1200, "https://shop.test/bilder/logo.png", "alt fehlt", true),
        line("ohne src: falsch skaliert", 300, "ohne src", std::nullopt),
        line("///: Breite fehlt", 1, "///", "Breite fehlt"),
    }));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(model.hasSubjects());
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Datei"));
    // A URL is cut down to its last piece. "///" has no non-empty piece, so it is shown whole.
    EXPECT_EQ(column(model, 0), (std::vector<QString>{"logo.png", "ohne src", "///"}));
    // The second line has no detail, so its full text stands in the finding column instead of an
    // empty cell.
    EXPECT_EQ(column(model, 1), (std::vector<QString>{"alt fehlt", "ohne src: falsch skaliert", "Breite fehlt"}));
    // Counts are shown with German digit grouping, so 1200 reads "1.200". The order has to come
    // from the numbers: compared as text, "300" would rank above "1.200".
    EXPECT_EQ(column(model, 2), (std::vector<QString>{"1.200", "300", "1"}));
    EXPECT_EQ(model.index(0, 1).data(Qt::ForegroundRole).value<QColor>(), toneColor(Tone::orange, QPalette()));
    // A line that isn't alarming gives no colour at all, which leaves the choice to the view.
    EXPECT_FALSE(model.index(1, 1).data(Qt::ForegroundRole).isValid());
    // The file column shows just "logo.png", so the tooltip is where the folder part can still be
    // read.
    EXPECT_TRUE(model.index(0, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("bilder/logo.png")));
    // 1200 + 300 + 1, the sum of the occurrences and not the three lines.
    EXPECT_EQ(model.sheet().totalOccurrences(), 1501);
}

TEST(InspectorFindingSheetModel, ALineWithoutSubjectMeansNoFileColumnAndEmptyMeansOne) {
    InspectorFindingSheetModel mixed(sheetOf({line("a: x", 1, "a", "x"), line("plain", 2)}));
    // One line without a subject is enough to drop the file column for the whole sheet, even
    // though the other line has one.
    EXPECT_FALSE(mixed.hasSubjects());
    EXPECT_EQ(column(mixed, 0), (std::vector<QString>{"plain", "a: x"}));  // the text, not the detail
    InspectorFindingSheetModel empty(sheetOf({}));
    QAbstractItemModelTester tester(&empty, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With no lines there is none that lacks a subject, so the condition holds and the model keeps
    // all three columns.
    EXPECT_TRUE(empty.hasSubjects());
    EXPECT_EQ(empty.columnCount(), 3);
    EXPECT_EQ(empty.copyText(std::nullopt), QString());
}

TEST(InspectorFindingSheetModel, CopyIsTheTextWithItsCountFromTwoOnInTableOrder) {
    InspectorFindingSheetModel model(sheetOf({line("a", 1), line("b", 2), line("c", 10, "c", "detail")}));
    // A text and its count are joined by a tab, and a count of one is left out together with the
    // tab. The third line copies its text "c", not its detail.
    EXPECT_EQ(model.copyText(std::nullopt), QStringLiteral("c\t10\u00D7\nb\t2\u00D7\na"));
    // The set iterates as a, c, but the result follows the table, where c with 10 stands above a
    // with 1.
    EXPECT_EQ(model.copyText(std::set<std::string>{"a", "c"}), QStringLiteral("c\t10\u00D7\na"));
    // The column is asked for by role because its number changes: it is 1 without the file column
    // and 2 with it.
    model.sort(model.occurrencesColumn(), Qt::AscendingOrder);
    EXPECT_EQ(model.copyText(std::nullopt), QStringLiteral("a\nb\t2\u00D7\nc\t10\u00D7"));
    // Lines of one text share their identity: both are copied.
    InspectorFindingSheetModel twins(sheetOf({line("x", 3), line("x", 1), line("y", 1)}));
    EXPECT_EQ(twins.copyText(std::set<std::string>{"x"}), QStringLiteral("x\t3\u00D7\nx"));
}

class InspectorFindingSheetViewTest : public ::testing::Test {
protected:
    // The sheets are locals of the test bodies, so this member outlives each sheet that was given
    // it.
    RecordingDesktop desktop;
};

TEST_F(InspectorFindingSheetViewTest, TitleTotalNoteAndButtons) {
    InspectorFindingSheetView sheet(sheetOf({line("a", 1200, "https://x/a.png", "alt fehlt"),
                                             line("b", 300, "https://x/b.png", "alt fehlt")}),
                                    desktop);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.totalLabel()->text(), QStringLiteral("1.500"));
    // Both lines have a subject here. The wording of the note depends on that, as the second sheet
    // below shows.
    EXPECT_EQ(sheet.noteLabel()->text(),
              QStringLiteral("Gleichlautende Befunde sind zu einer Zeile mit Zähler zusammengefasst."));
    // Just one of the two buttons may be the default one, because Return triggers it: it has to
    // close the sheet and not copy.
    EXPECT_TRUE(sheet.doneButton()->isDefault());
    EXPECT_FALSE(sheet.copyButton()->isDefault());
    EXPECT_GE(sheet.minimumWidth(), 520);
    EXPECT_GE(sheet.minimumHeight(), 320);

    // The second line has a detail but no subject. A detail alone doesn't switch the note to the
    // wording used with subjects.
    InspectorFindingSheetView plain(sheetOf({line("a", 1), line("b: c", 1, std::nullopt, "c")}), desktop);
    EXPECT_EQ(plain.noteLabel()->text(), QStringLiteral("Zusammengefasst nach Befundtext."));

    sheet.show();
    QTest::keyClick(&sheet, Qt::Key_Return);  // the default button closes it
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(InspectorFindingSheetViewTest, HeaderClicksSortOnlyByOccurrences) {
    InspectorFindingSheetView sheet(sheetOf({line("a", 1), line("b", 5), line("c", 2)}), desktop);
    sheet.show();
    // The click positions below are taken from the header's section geometry, so the window has to
    // be on screen and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QAbstractItemModel* model = sheet.table()->model();
    EXPECT_EQ(column(*model, 1), (std::vector<QString>{"5", "2", "1"}));
    QHeaderView* header = sheet.table()->horizontalHeader();
    // Clicks the middle of a section in viewport coordinates. Near a section's edge the header
    // could take the press as the start of a resize.
    const auto click = [header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    };
    // The sheet opens sorted by this column in descending order, so the first click already turns
    // it to ascending.
    click(1);
    EXPECT_EQ(column(*model, 1), (std::vector<QString>{"1", "2", "5"}));
    click(0);  // "Befund": no sort, and the indicator stays on "Vorkommen"
    EXPECT_EQ(column(*model, 1), (std::vector<QString>{"1", "2", "5"}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    // The ignored click on "Befund" must not count as a change of direction: this one goes from
    // ascending back to descending.
    click(1);
    EXPECT_EQ(column(*model, 1), (std::vector<QString>{"5", "2", "1"}));
}

TEST_F(InspectorFindingSheetViewTest, KopierenCopiesTheSelectionOrEverythingAndTheRowMenuItsRows) {
    InspectorFindingSheetView sheet(sheetOf({line("a", 1), line("b", 2), line("c", 10)}), desktop);
    sheet.show();
    // No selection: every line, in table order.
    sheet.copyButton()->click();
    EXPECT_EQ(desktop.clipboard(), QStringLiteral("c\t10\u00D7\nb\t2\u00D7\na"));

    QItemSelectionModel* selection = sheet.table()->selectionModel();
    // Rows are looked up by text because sorting moves them: "a" was passed in first but stands in
    // row 2. An unknown text gives -1, which yields an invalid index.
    const auto rowOf = [&](const QString& text) {
        for (int r = 0; r < sheet.table()->model()->rowCount(); ++r) {
            if (sheet.table()->model()->index(r, 0).data().toString() == text) return r;
        }
        return -1;
    };
    // Select without Clear adds to the selection, so the second call keeps row "a". It is selected
    // before "c", yet the copy lists "c" first, as the table does.
    selection->select(sheet.table()->model()->index(rowOf("a"), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(sheet.table()->model()->index(rowOf("c"), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sheet.copyButton()->click();
    EXPECT_EQ(desktop.clipboard(), QStringLiteral("c\t10\u00D7\na"));

    // The menu of a selected row copies the selection; of another row that row alone.
    QMenu* onSelected = sheet.rowMenu(rowOf("a"));
    ASSERT_EQ(onSelected->actions().size(), 1);
    EXPECT_EQ(onSelected->actions()[0]->text(), QStringLiteral("Kopieren"));
    // The action is triggered directly, without opening the menu, so no popup event loop can block
    // the test.
    onSelected->actions()[0]->trigger();
    EXPECT_EQ(desktop.clipboard(), QStringLiteral("c\t10\u00D7\na"));
    // "a" and "c" are still selected at this point; the menu of the unselected "b" has to leave
    // them out.
    sheet.rowMenu(rowOf("b"))->actions()[0]->trigger();
    EXPECT_EQ(desktop.clipboard(), QStringLiteral("b\t2\u00D7"));
    // Two button clicks and two menu actions make four copies, so no step wrote to the clipboard
    // twice or unasked.
    EXPECT_EQ(desktop.copied.size(), 4u);
}

}  // namespace
}  // namespace pelmora
