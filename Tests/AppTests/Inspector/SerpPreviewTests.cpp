// Snippet truncation against the crawl's width table, and the window's store of snippet drafts
// over a real URL store.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <TesselParse/SerpPixelWidth.h>
#include <TesselStore/URLStore.h>

#include <Inspector/SerpEditStore.h>
#include <Common/ToneColor.h>
#include <Inspector/SerpPreview.h>
#include <Inspector/SerpPreviewSection.h>
#include <Common/ChromeText.h>
#include <Common/ManualTaskTimer.h>
#include <Export/ExportCoordinator.h>

#include "ExportTestSupport.h"

namespace pelmora {
namespace {

namespace store = tessel::store;
using store::URLID;

// Checks the snippet preview from the bottom up: first the pure width and truncation arithmetic,
// then the drafts, then the section widget that joins them. Texts start in a small URL store, are
// copied into a draft on the first edit, shown by the section with its captions and gauges, and
// finally listed in row order for the suggestion export. A draft is keyed by row and lives outside
// the section, so it outlasts row changes and the edit mode. Expected widths are written out as
// numbers, so a change to the width table or the font sizes breaks them.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One row of the truncation table. The limit and both widths are in pixels, and fullWidth is the
// width of the whole text, even where the visible part is cut.
struct TruncationCase {
    const char* name;
    std::string text;
    double fontSize;
    double limit;
    std::string visible;
    bool truncated;
    double fullWidth;
};

TEST(SerpTruncation, CutsAtTheClusterThatPassesTheBudgetAndAddsTheEllipsis) {
    const std::string ell = "\u2026";
    // A cut text must fit together with its ellipsis. At 20 px an "a" takes 11.12 px and so does
    // the ellipsis, which leaves 588.88 of 600 px: 52 letters need 578.24 and fit, 53 need 589.36
    // and do not. Without a cut no room is reserved, so 53 letters alone (589.36) stay whole. A
    // limit smaller than the ellipsis leaves a negative budget and the ellipsis stands alone.
    const TruncationCase cases[] = {
        {"empty", "", 20, 600, "", false, 0},
        {"short title", "Kurz", 20, 600, "Kurz", false, 41.12},
        {"54 a over the desktop limit", repeat("a", 54), 20, 600, repeat("a", 52) + ell, true, 600.48},
        {"53 a fit", repeat("a", 53), 20, 600, repeat("a", 53), false, 589.36},
        {"60 W on desktop", repeat("W", 60), 20, 600, repeat("W", 31) + ell, true, 1132.8},
        {"60 W on mobile", repeat("W", 60), 20, 900, repeat("W", 47) + ell, true, 1132.8},
        {"limit below the ellipsis", "Titel", 20, 5, ell, true, 20 * (611 + 222 + 278 + 556 + 222) / 1000.0},
        {"characters outside the table", "\u20AC\u20AC", 14, 920, "\u20AC\u20AC", false, 2 * 0.556 * 14},
        // At 1000 px per em the limit 1112 leaves exactly one "a" (556) beside the ellipsis.
        {"sum exactly at the budget stays", "aaa", 1000, 1112, "a" + ell, true, 1668},
        {"no space trimming", "ab  cd efghijklmnopqrstuvwxyz", 20, 45, "ab  " + ell, true,
         tessel::parse::SerpPixelWidth::pixelWidth("ab  cd efghijklmnopqrstuvwxyz", 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = SerpTruncation::compute(c.text, c.fontSize, c.limit);
        EXPECT_EQ(r.visibleText, c.visible);
        EXPECT_EQ(r.wasTruncated, c.truncated);
        // The widths are sums of fractions, so they are compared with a tiny tolerance instead of
        // exactly.
        EXPECT_NEAR(r.fullWidthPixels, c.fullWidth, 1e-9);
        EXPECT_EQ(r.maxPixels, c.limit);
    }
}

TEST(SerpTruncation, DeviceLimits) {
    EXPECT_EQ(serp::titleLimit(SerpDevice::desktop), 600);
    EXPECT_EQ(serp::titleLimit(SerpDevice::mobile), 900);
    EXPECT_EQ(serp::descriptionLimit(SerpDevice::desktop), 920);
    EXPECT_EQ(serp::descriptionLimit(SerpDevice::mobile), 1288);
    // The array order is fixed here as well: desktop first, then mobile.
    EXPECT_EQ(serp::rawValue(allSerpDevices[0]), "desktop");
    EXPECT_EQ(serp::rawValue(allSerpDevices[1]), "mobile");
}

// Builds a store of n HTML rows whose texts carry their own index. Rows are appended from 0, so
// URLID{2} is "/p2" with "Titel 2" and "Beschreibung 2", and an expectation can be read off the
// id.
std::shared_ptr<store::URLStore> rows(int n) {
    auto urls = std::make_shared<store::URLStore>();
    for (int i = 0; i < n; ++i) {
        store::URLStore::Incoming incoming;
        incoming.host = "shop.test";
        incoming.path = "/p" + std::to_string(i);
        incoming.title = "Titel " + std::to_string(i);
        incoming.metaDescription = "Beschreibung " + std::to_string(i);
        incoming.statusCode = 200;
        incoming.flags = store::URLFlags::isHTML;
        urls->append(incoming);
    }
    return urls;
}

TEST(SerpEditStore, ANewDraftStartsFromTheRowsStoredTexts) {
    auto urls = rows(3);
    SerpEditStore edits;
    QSignalSpy changed(&edits, &SerpEditStore::editsChanged);
    URLID one{1}, two{2};

    // A draft always holds both texts. The caller hands over the stored title, which fills the
    // other half when this is the row's first edit and is ignored once a draft exists.
    edits.setDescription("Neu", one, urls->title(one));
    EXPECT_EQ(edits.editFor(one), (SerpEdit{"Titel 1", "Neu"}));
    // A title-only draft keeps the crawled description rather than suggesting to delete it.
    edits.setTitle("Neuer Titel", two, urls->title(two), urls->metaDescription(two));
    EXPECT_EQ(edits.editFor(two), (SerpEdit{"Neuer Titel", "Beschreibung 2"}));

    // Row one already has a draft, so the stored description passed here must not overwrite "Neu".
    edits.setTitle("T", one, urls->title(one), urls->metaDescription(one));
    EXPECT_EQ(edits.editFor(one), (SerpEdit{"T", "Neu"}));
    edits.setDescription("D", two, urls->title(two));
    EXPECT_EQ(edits.editFor(two), (SerpEdit{"Neuer Titel", "D"}));
    // Two edits on each of two rows, one signal per edit.
    EXPECT_EQ(changed.count(), 4);

    // Typed back to the original, the row stays edited until it is reset.
    edits.setTitle("Titel 1", one, urls->title(one), urls->metaDescription(one));
    edits.setDescription("Beschreibung 1", one, urls->title(one));
    EXPECT_TRUE(edits.isEdited(one));
    // The title and description typed back above were the fifth and sixth change; repeating the
    // same description must not emit a seventh.
    edits.setDescription("Beschreibung 1", one, urls->title(one));
    EXPECT_EQ(changed.count(), 6) << "an equal draft changes nothing";

    edits.reset(one);
    EXPECT_FALSE(edits.isEdited(one));
    EXPECT_FALSE(edits.editFor(one));
    // The draft is already gone, so this second reset stays silent and the count stops at 7. Row
    // two still has its draft, which gives resetAll something to remove and one more signal.
    edits.reset(one);
    EXPECT_EQ(changed.count(), 7);
    edits.resetAll();
    EXPECT_FALSE(edits.hasDrafts());
    EXPECT_EQ(changed.count(), 8);
}

TEST(SerpEditStore, AllEntriesListsRowsInOrderAndSkipsRowsBeyondTheStore) {
    auto urls = rows(8);
    SerpEditStore edits;
    // Inserted out of order to show that the result is sorted by row. The store holds rows 0 to 7,
    // so 8 is the first id past its end and 40 lies far beyond; both drafts are left out rather
    // than read from the store.
    for (std::uint32_t row : {7u, 2u, 5u, 8u, 40u})
        edits.setDescription("D" + std::to_string(row), URLID{row}, "x");
    auto entries = edits.allEntries(*urls);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].url, "https://shop.test/p2");
    EXPECT_EQ(entries[0].originalTitle, "Titel 2");
    EXPECT_EQ(entries[0].edit, (SerpEdit{"x", "D2"}));
    EXPECT_EQ(entries[1].url, "https://shop.test/p5");
    EXPECT_EQ(entries[2].url, "https://shop.test/p7");
}

// A row with a measured description width but no description text, as when only the width was
// kept. A width of 0 stands for no description at all.
std::shared_ptr<store::URLStore> measuredRow(std::uint16_t descriptionWidth) {
    auto urls = std::make_shared<store::URLStore>();
    store::URLStore::Incoming incoming;
    incoming.host = "shop.test";
    incoming.path = "/";
    incoming.title = "Kurz";
    incoming.statusCode = 200;
    incoming.flags = store::URLFlags::isHTML;
    incoming.descriptionPixelWidth = descriptionWidth;
    urls->append(incoming);
    return urls;
}

// Asks the palette for the role the label really paints its text with, so the check holds
// whichever role that is.
QColor colourOf(const QLabel* label) { return label->palette().color(label->foregroundRole()); }

TEST(SerpPreviewSection, TheMeasuredDescriptionGaugeComparesTheCrawledWidthWithTheDevicesLimit) {
    SerpEditStore edits;
    SerpPreviewSection section(edits);
    section.resize(360, 400);
    section.showRow(measuredRow(950), URLID{0});
    section.show();
    EXPECT_TRUE(section.descriptionLine()->isHidden());
    // "Kurz" measures 41.12 px at the title size, shown as 41.
    EXPECT_EQ(section.titleCaption()->text(), QStringLiteral("Titel: 41 / 600 px"));
    EXPECT_EQ(section.descriptionCaption()->text(),
              QStringLiteral("Beschreibung: 950 / 920 px — Text nicht gespeichert, nur die Breite (über der Grenze)"));
    EXPECT_EQ(colourOf(section.descriptionCaption()), toneColor(Tone::orange, section.palette()));
    EXPECT_TRUE(section.descriptionBar()->exceeded());
    // 950 of 920 px would be more than the full bar, so the fraction is capped at 1 and the excess
    // shows through the colour and exceeded() instead.
    EXPECT_DOUBLE_EQ(section.descriptionBar()->fraction(), 1.0);
    const QString folder = QDir::current().filePath(QStringLiteral("test-output"));
    QDir().mkpath(folder);
    // Renders the whole section, keeps the picture as a PNG in the test-output folder, and returns
    // it with the point at the bar's left edge, halfway down. The point is multiplied by the
    // device pixel ratio because the image is measured in physical pixels. RGB32 drops
    // transparency, so colours can be compared exactly.
    auto barFill = [&](SerpGaugeBar* bar, const char* file) {
        QImage shot = section.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shot.save(QDir(folder).filePath(QString::fromLatin1(file)), "PNG"));
        const QPoint origin = bar->mapTo(&section, QPoint(0, bar->height() / 2)) * shot.devicePixelRatio();
        return std::pair{shot, origin};
    };
    {
        auto [shot, origin] = barFill(section.descriptionBar(), "serp-preview-desktop.png");
        const QColor orange = toneColor(Tone::orange, section.palette());
        const int w = section.descriptionBar()->width();
        // Filled orange to the limit mark at its end.
        for (int x : {3, w / 2, w - 4}) EXPECT_EQ(shot.pixelColor(origin + QPoint(x, 0)).rgb(), orange.rgb()) << x;
    }

    // The same row is judged again by the larger mobile limit: 950 is below 1288, so the warning
    // text and the orange go without the row being shown anew.
    QTest::mouseClick(section.deviceButton(SerpDevice::mobile), Qt::LeftButton);
    EXPECT_EQ(section.device(), SerpDevice::mobile);
    EXPECT_EQ(section.descriptionCaption()->text(),
              QStringLiteral("Beschreibung: 950 / 1288 px — Text nicht gespeichert, nur die Breite"));
    EXPECT_EQ(colourOf(section.descriptionCaption()), toneColor(Tone::secondary, section.palette()));
    EXPECT_NEAR(section.descriptionBar()->fraction(), 950.0 / 1288, 1e-9);
    {
        auto [shot, origin] = barFill(section.descriptionBar(), "serp-preview-mobile.png");
        const QColor accent = toneColor(Tone::accent, section.palette());
        const int w = section.descriptionBar()->width();
        // 950 / 1288 is about 0.738, so the fill must reach the sample at 70 % of the width and
        // end before the one at 78 %.
        EXPECT_EQ(shot.pixelColor(origin + QPoint(w * 70 / 100, 0)).rgb(), accent.rgb());
        EXPECT_NE(shot.pixelColor(origin + QPoint(w * 78 / 100, 0)).rgb(), accent.rgb());
    }

    // Width 0 switches the caption to its "none" wording instead of showing "0 / 1288 px".
    section.showRow(measuredRow(0), URLID{0});
    EXPECT_EQ(section.descriptionCaption()->text(), QStringLiteral("Beschreibung: keine erfasst"));
    EXPECT_EQ(section.device(), SerpDevice::mobile) << "the device survives a row change";
}

TEST(SerpPreviewSection, EditingTypesDraftsButShowingARowCreatesNone) {
    auto urls = rows(3);
    SerpEditStore edits;
    SerpPreviewSection section(edits);
    section.resize(360, 500);
    section.show();
    section.showRow(urls, URLID{1});
    section.editSwitch()->click();
    ASSERT_TRUE(section.editing());
    EXPECT_FALSE(section.editor()->isHidden());
    EXPECT_EQ(section.titleField()->toPlainText(), QStringLiteral("Titel 1"));
    section.showRow(urls, URLID{2});
    EXPECT_FALSE(section.editing()) << "a row change ends the edit mode";
    // Entering the edit mode writes the stored texts into the fields. Those programmatic changes
    // must not pass for typing, or merely opening the editor would leave a draft on the row.
    section.setEditing(true);
    EXPECT_FALSE(edits.hasDrafts()) << "filling the fields is no edit";
    EXPECT_TRUE(section.resetButton()->isHidden());

    // The cursor goes to the end so that the typed letter is appended and gives "Titel 2X".
    section.titleField()->moveCursor(QTextCursor::End);
    QTest::keyClicks(section.titleField(), "X");
    ASSERT_TRUE(edits.isEdited(URLID{2}));
    // Only the title was typed; the description in the draft comes from the stored row.
    EXPECT_EQ(edits.editFor(URLID{2}), (SerpEdit{"Titel 2X", "Beschreibung 2"}));
    EXPECT_FALSE(section.resetButton()->isHidden());
    EXPECT_EQ(section.titleLine()->text(), QStringLiteral("Titel 2X"));

    // Away and back: the edit mode is off, the draft comes back with it.
    section.showRow(urls, URLID{0});
    EXPECT_TRUE(section.editor()->isHidden());
    // Showing the row again does not bring the draft into the preview; it is still in the edit
    // store and appears once the edit mode is switched on.
    section.showRow(urls, URLID{2});
    EXPECT_EQ(section.titleLine()->text(), QStringLiteral("Titel 2")) << "stored texts while not editing";
    section.setEditing(true);
    EXPECT_EQ(section.titleField()->toPlainText(), QStringLiteral("Titel 2X"));

    // The reset refills the fields with the stored texts while the edit mode stays on, and that
    // refill must not start a new draft either.
    section.resetButton()->click();
    EXPECT_FALSE(edits.hasDrafts());
    EXPECT_TRUE(section.resetButton()->isHidden());
    EXPECT_EQ(section.titleField()->toPlainText(), QStringLiteral("Titel 2"));

    // With the edit mode on, an empty description still has its line and gauge.
    section.descriptionField()->clear();
    EXPECT_EQ(section.descriptionLine()->text(), QStringLiteral("(keine Beschreibung)"));
    EXPECT_EQ(section.descriptionCaption()->text(), QStringLiteral("Beschreibung: 0 / 920 px"));
}

// The gauge under a draft and the suggestion export of that draft name one width: the nearest
// whole pixel, the way the crawl's own width columns are rounded.
TEST(SerpPreviewSection, TheGaugesAndTheSuggestionExportReadOneWidth) {
    struct Case {
        const char* name;
        std::string title;
        std::string description;
        const char* titleCaption;
        const char* descriptionCaption;
    };
    // Titles are measured at 20 px and descriptions at 14 px, so one word gives two widths:
    // "Hallo" is 45.56 px as a title and 45.56 * 14 / 20 = 31.892 px as a description.
    const Case cases[] = {
        // 45.56 px and 31.892 px: the whole-number part alone would say 45 and 31.
        {"fractions above one half", "Hallo", "Hallo", "Titel: 46 / 600 px", "Beschreibung: 32 / 920 px"},
        // 41.12 px and 45.136 px.
        {"fractions below one half", "Kurz", "aaaaall", "Titel: 41 / 600 px", "Beschreibung: 45 / 920 px"},
        // 861.76 px and 924.728 px: over the limits, the gauges name the whole texts' widths.
        {"cut texts", repeat("a", 75) + "llW", repeat("a", 118) + "ll", "Titel: 862 / 600 px — wird abgeschnitten",
         "Beschreibung: 925 / 920 px — wird abgeschnitten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto urls = rows(1);
        SerpEditStore edits;
        SerpPreviewSection section(edits);
        section.resize(400, 500);
        section.showRow(urls, URLID{0});
        // The edit mode must be on before the fields are set: from here on a text change counts as
        // an edit, which the assertion on the draft below confirms.
        section.setEditing(true);
        section.titleField()->setPlainText(QString::fromStdString(c.title));
        section.descriptionField()->setPlainText(QString::fromStdString(c.description));
        ASSERT_TRUE(edits.isEdited(URLID{0}));
        EXPECT_EQ(section.titleCaption()->text().toStdString(), c.titleCaption);
        EXPECT_EQ(section.descriptionCaption()->text().toStdString(), c.descriptionCaption);

        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        testing::ExportDialogs dialogs;
        ExportCoordinator coordinator{dialogs, std::make_shared<ManualTaskTimer>()};
        // The target path is queued first, since the export takes it from the scripted dialogs.
        dialogs.answers.push_back(folder.filePath(QStringLiteral("serp.csv")));
        coordinator.exportSerpSuggestions(edits.allEntries(*urls));
        const std::string text = testing::readBytes(folder.filePath(QStringLiteral("serp.csv")));
        // Skips the header line by cutting just behind the first CRLF, which leaves the single
        // data row.
        const std::string row = text.substr(text.find("\r\n") + 2);
        // Splitting at plain commas is enough here because none of the test texts contains a comma
        // or a quote; the count of six guards the fixed indexes below.
        const QStringList cells = QString::fromStdString(row).trimmed().split(QLatin1Char(','));
        ASSERT_EQ(cells.size(), 6) << row;
        // The number each gauge shows is the number the export writes.
        const auto shownWidth = [](const QLabel* caption) { return caption->text().section(QLatin1Char(' '), 1, 1); };
        EXPECT_EQ(cells[3].toStdString(), shownWidth(section.titleCaption()).toStdString());
        EXPECT_EQ(cells[5].toStdString(), shownWidth(section.descriptionCaption()).toStdString());
    }
}

TEST(SerpPreviewSection, SnippetLinesStopAtTheirLineLimitWithAnEllipsis) {
    SerpSnippetLine line;
    QFont font;
    // The 200 letters form one word with no place to break, so the layout has to split inside the
    // word to fill two lines of 120 px.
    line.setContent(QString(200, QLatin1Char('w')) + QStringLiteral(" ende"), font, Tone::primary, 2);
    const QStringList lines = line.lines(120);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    // The ellipsis counts towards the width: the last line is shortened until both fit, not
    // extended past the edge.
    EXPECT_LE(line.fontMetrics().horizontalAdvance(lines.last()), 120);
}

}  // namespace
}  // namespace pelmora
