// The recovery sheet: a row per journal with grouped counts and its three
// actions, the empty state, the footer status, Return closing the sheet and a
// rescan each time it appears.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <QTemporaryDir>

#include <TesselCore/URLNormalizer.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include <CrawlSources/RecoveryView.h>

namespace pelmora {
namespace {

// In this order the values are directory, name, saved rows and pending URLs. This entry has
// nothing pending, which is the case that disables saving open URLs; the other has 1500 pending
// and so enables it.
const RecoveryEntry newer{"/j/beispiel.de-20250102-080000", "beispiel.de-20250102-080000", 12345, 0};
const RecoveryEntry older{"/j/beispiel.de-20250101-080000", "beispiel.de-20250101-080000", 7, 1500};

QString labelText(QWidget* row, const char* name) {
    auto* label = row->findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<none>");
}

TEST(RecoveryViewTest, RowsShowNameGroupedCountsAndTheNoteInTheGivenOrder) {
    RecoveryView sheet;
    sheet.setJournals({newer, older});
    EXPECT_EQ(sheet.size(), QSize(560, 380));
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet.showsEmptyState());

    // Rows are looked up by the journal's directory, not by its display name.
    QWidget* first = sheet.rowFor(newer.directory);
    QWidget* second = sheet.rowFor(older.directory);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The + 1 turns the check into "not below". While both rows still sit at y = 0 it reads 0 < 1
    // and passes; it fails once the first row lies lower than the second.
    EXPECT_LT(first->y(), second->y() + 1);  // laid out later, but in list order
    EXPECT_EQ(labelText(first, "name"), QStringLiteral("beispiel.de-20250102-080000"));
    // Thousands are grouped the German way with a dot, so 12345 reads 12.345, and a zero count is
    // still spelled out.
    EXPECT_EQ(labelText(first, "counts"), QStringLiteral("12.345 Zeilen gesichert, 0 URLs offen"));
    EXPECT_EQ(labelText(second, "counts"), QStringLiteral("7 Zeilen gesichert, 1.500 URLs offen"));
    EXPECT_EQ(labelText(first, "note"),
              QStringLiteral("Ohne Kantenliste — siehe \u201EWas ein Prüfpunkt nicht enthält\"."));
    // QLabel's default format guesses whether a text is rich text. Pinning plain text on each
    // label of the row keeps markup in a crawled name from being rendered.
    for (QLabel* label : first->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // Nothing pending: nothing to save.
    EXPECT_FALSE(sheet.buttonFor(newer.directory, QStringLiteral("Offene URLs sichern…"))->isEnabled());
    EXPECT_TRUE(sheet.buttonFor(older.directory, QStringLiteral("Offene URLs sichern…"))->isEnabled());
    // Zero pending URLs affect the save button alone; the same journal can still be opened or
    // discarded.
    EXPECT_TRUE(sheet.buttonFor(newer.directory, QStringLiteral("Öffnen"))->isEnabled());
    EXPECT_TRUE(sheet.buttonFor(newer.directory, QStringLiteral("Verwerfen"))->isEnabled());
}

// The sheet carries out none of the three actions itself but emits a signal holding the entry, and
// the test plays the window's part. Opening comes last because it hides the sheet.
TEST(RecoveryViewTest, ActionsAreAskedForAndOnlyOpeningClosesTheSheet) {
    RecoveryView sheet;
    sheet.setJournals({newer, older});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // A spy records just what is emitted after its construction, so all three are attached before
    // the first click.
    QSignalSpy opened(&sheet, &RecoveryView::openRequested);
    QSignalSpy saved(&sheet, &RecoveryView::exportPendingRequested);
    QSignalSpy discarded(&sheet, &RecoveryView::discardRequested);

    // Discarding asks no confirmation and leaves the sheet open; the window then
    // hands a new list.
    sheet.buttonFor(newer.directory, QStringLiteral("Verwerfen"))->click();
    ASSERT_EQ(discarded.count(), 1);
    // The signal's argument arrives as a QVariant. Were it of another type, value() would give a
    // default-constructed entry and the comparison would fail.
    EXPECT_EQ(discarded.at(0).at(0).value<RecoveryEntry>(), newer);
    EXPECT_TRUE(sheet.isVisible());
    // A new list replaces the old one as a whole, so the row of the discarded journal is gone and
    // rowFor gives null for it.
    sheet.setJournals({older});
    sheet.setLastOperation(QStringLiteral("Verworfen: ") + QString::fromStdString(newer.name));
    EXPECT_EQ(sheet.rowFor(newer.directory), nullptr);
    EXPECT_EQ(sheet.lastOperationLabel()->text(), QStringLiteral("Verworfen: beispiel.de-20250102-080000"));

    sheet.buttonFor(older.directory, QStringLiteral("Offene URLs sichern…"))->click();
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.at(0).at(0).value<RecoveryEntry>(), older);
    EXPECT_TRUE(sheet.isVisible());

    sheet.buttonFor(older.directory, QStringLiteral("Öffnen"))->click();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<RecoveryEntry>(), older);
    // Opening both hides the sheet and leaves the dialog result at Accepted, unlike the two clicks
    // above, after which it stayed visible.
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// A sheet that was never given a list starts in the empty state, so setJournals is not needed to
// reach it.
TEST(RecoveryViewTest, EmptyStateAndReturnClosesEvenFromARowButton) {
    RecoveryView sheet;
    EXPECT_TRUE(sheet.showsEmptyState());
    auto* title = sheet.findChild<QLabel*>(QStringLiteral("emptyTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Nichts liegengeblieben"));

    sheet.setJournals({older});
    EXPECT_FALSE(sheet.showsEmptyState());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QPushButton* save = sheet.buttonFor(older.directory, QStringLiteral("Offene URLs sichern…"));
    // In a QDialog, push buttons are autoDefault unless told otherwise, and a focused one would
    // take Return as a click. Focusing the save button and sending it the key sets up that
    // conflict: no export may be requested, and the sheet must close.
    save->setFocus();
    QSignalSpy saved(&sheet, &RecoveryView::exportPendingRequested);
    QTest::keyClick(save, Qt::Key_Return);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(sheet.closeButton()->isDefault());
    EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("Schliessen"));

    // The empty state follows the current list, so it comes back when the list is emptied, here
    // even while the sheet is hidden.
    sheet.setJournals({});
    EXPECT_TRUE(sheet.showsEmptyState());
}

TEST(RecoveryViewTest, EveryAppearanceAsksForAFreshListing) {
    RecoveryView sheet;
    // Attached before the first show(), or the request made by that appearance would be missed.
    QSignalSpy rescans(&sheet, &RecoveryView::rescanRequested);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(rescans.count(), 1);
    sheet.closeButton()->click();
    sheet.show();
    // The count is read straight after show() with no event processing in between, so the request
    // has to be emitted during show() itself.
    EXPECT_EQ(rescans.count(), 2);
}

// Takes a checkpoint from the journal's write through latest() and RecoveryEntry::of to the text
// of the row, so the sheet is checked against what the engine stores and not just against
// hand-made entries.
TEST(RecoveryViewTest, ShowsACheckpointTheEnginesJournalWrote) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string directory = root.filePath(QStringLiteral("beispiel.de-20250102-080000")).toStdString();
    tessel::engine::CrawlJournal::Manifest manifest;
    manifest.generation = 3;
    // The store written below is empty, so the 12.345 shown on the row can come from this manifest
    // value but not from counting the store's rows.
    manifest.storeRows = 12345;
    const auto url = tessel::core::URLNormalizer::tryNormalize("https://beispiel.de/offen",
                                                               tessel::core::NormalizationPolicy::crawl());
    ASSERT_TRUE(url.has_value());
    // The same URL is added twice with different other values. The row shows 2 open URLs, so
    // entries are counted, not distinct addresses.
    manifest.pending.emplace_back(*url, 2, false);
    manifest.pending.emplace_back(*url, 3, true);
    tessel::store::URLStore store;
    tessel::store::PageFindings findings;
    // Writing and reading use two separate CrawlJournal objects on one directory, so the
    // checkpoint does not travel in the state of a shared object.
    tessel::engine::CrawlJournal(directory).write(store, findings, manifest);
    const auto checkpoint = tessel::engine::CrawlJournal(directory).latest();
    ASSERT_TRUE(checkpoint.has_value());

    const RecoveryEntry entry = RecoveryEntry::of(directory, "beispiel.de-20250102-080000", *checkpoint);
    RecoveryView sheet;
    sheet.setJournals({entry});
    EXPECT_EQ(labelText(sheet.rowFor(directory), "counts"), QStringLiteral("12.345 Zeilen gesichert, 2 URLs offen"));
    EXPECT_TRUE(sheet.buttonFor(directory, QStringLiteral("Offene URLs sichern…"))->isEnabled());
}

TEST(RecoveryViewTest, CrawledNamesStayPlainText) {
    RecoveryView sheet;
    // Directory and name both carry markup, since the name label shows the one and its tooltip the
    // other.
    const RecoveryEntry odd{"/j/<b>evil</b>-20250101-000000", "<b>evil</b>-20250101-000000", 1, 0};
    sheet.setJournals({odd});
    EXPECT_EQ(labelText(sheet.rowFor(odd.directory), "name"), QStringLiteral("<b>evil</b>-20250101-000000"));
    // A tooltip has no text format to pin, and Qt renders it as rich text when it looks like
    // markup. The path therefore has to be escaped: <b> becomes &lt;b&gt;, and no raw tag may
    // remain.
    const QString tip = sheet.rowFor(odd.directory)->findChild<QLabel*>(QStringLiteral("name"))->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("/j/&lt;b&gt;evil&lt;/b&gt;-20250101-000000")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
    // The footer can repeat a journal's name, as after discarding, so it needs the same plain text
    // rule as the rows.
    sheet.setLastOperation(QStringLiteral("<i>x</i>"));
    EXPECT_EQ(sheet.lastOperationLabel()->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace pelmora
