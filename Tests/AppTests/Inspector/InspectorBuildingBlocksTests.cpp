// The inspector's building blocks: status texts and colours, the finding row, the label/value
// row, the collapsible group and its stored state, the key-figure strip and the section card.
// Real widgets on the offscreen platform.
#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include <Common/ToneColor.h>
#include <Inspector/InspectorFindingRow.h>
#include <Inspector/InspectorGroup.h>
#include <Inspector/InspectorMetrics.h>
#include <Inspector/InspectorRow.h>
#include <Inspector/InspectorSectionCard.h>
#include <Inspector/InspectorStatus.h>
#include <Inspector/InspectorStatusBadge.h>

namespace pelmora {
namespace {

using tessel::store::FetchFailure;

// Checks the inspector's small widgets one by one, from the mapping of a status to text and colour
// up to cards and stored group state. Tests that depend on layout set a size, show the widget and
// let the event loop run briefly before they read positions or fonts. The widgets share nothing
// except the group's stored state, which goes through QSettings and is cleared before and after
// its test.
TEST(InspectorStatus, AFailureBeatsTheCodeAndCodesBelow400AreSecondary) {
    struct Case {
        FetchFailure failure;
        std::int16_t status;
        const char* text;
        Tone tone;
    };
    // Any failure gives its own text in red whatever the code, so a timeout with 200 is not green.
    // Without a failure, 2xx is green, 3xx orange and everything from 400 up red, even 1000; the
    // rest, such as 0, 199 and -5, is secondary. A code without a wording of its own shows just
    // its number, as 204 does.
    const Case cases[] = {
        {FetchFailure::timeout, 200, "Zeitüberschreitung", Tone::red},
        {FetchFailure::connectionFailed, 0, "Verbindung fehlgeschlagen", Tone::red},
        {FetchFailure::tooManyBytes, 200, "Antwort zu gross", Tone::red},
        {FetchFailure::cancelled, 301, "Abgebrochen", Tone::red},
        {FetchFailure::other, 500, "Anderer Netzwerkfehler", Tone::red},
        {FetchFailure::none, 0, "Kein Status", Tone::secondary},
        {FetchFailure::none, 200, "200 OK", Tone::green},
        {FetchFailure::none, 204, "204", Tone::green},
        {FetchFailure::none, 301, "301 Permanent", Tone::orange},
        {FetchFailure::none, 302, "302 Temporär", Tone::orange},
        {FetchFailure::none, 304, "304 Unverändert", Tone::orange},
        {FetchFailure::none, 307, "307", Tone::orange},
        {FetchFailure::none, 199, "199", Tone::secondary},
        {FetchFailure::none, 404, "404 Nicht gefunden", Tone::red},
        {FetchFailure::none, 410, "410 Entfernt", Tone::red},
        {FetchFailure::none, 418, "418", Tone::red},
        {FetchFailure::none, 500, "500 Serverfehler", Tone::red},
        {FetchFailure::none, 503, "503 Nicht verfügbar", Tone::red},
        {FetchFailure::none, 599, "599", Tone::red},
        {FetchFailure::none, 1000, "1000", Tone::red},
        {FetchFailure::none, -5, "-5", Tone::secondary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(InspectorStatus::text(c.status, c.failure), QString::fromUtf8(c.text));
        EXPECT_EQ(InspectorStatus::tone(c.status, c.failure), c.tone);
        const QPalette palette;
        // The expected colour is computed from the tone and the same palette instead of a fixed
        // value, so the test holds under any theme.
        EXPECT_EQ(InspectorStatus::color(c.status, c.failure, palette), toneColor(c.tone, palette));
        InspectorStatusBadge badge(c.status, c.failure);
        EXPECT_EQ(badge.textLabel()->text(), QString::fromUtf8(c.text));
        // The badge resolves its colour against its own palette, so the expectation has to use
        // that one as well.
        EXPECT_EQ(badge.dotColor(), toneColor(c.tone, badge.palette()));
    }
}

TEST(InspectorFindingRow, WithoutDisclosureTheChevronKeepsItsSpaceAndCountsAreGrouped) {
    InspectorFindingRow::Content with{"info.circle", Qt::gray, QStringLiteral("Bilder"), 1234, true, false};
    InspectorFindingRow::Content without{"info.circle", Qt::gray, QStringLiteral("Regel"), std::nullopt, false, false};
    // The host owns both rows through the Qt parent relation and deletes them, so they are not
    // deleted here.
    QWidget host;
    auto* a = new InspectorFindingRow(with, &host);
    auto* b = new InspectorFindingRow(without, &host);
    a->resize(300, a->heightForWidth(300));
    b->resize(300, b->heightForWidth(300));
    host.show();
    // Processes pending events so that the layout has placed the labels before their positions are
    // read.
    QTest::qWait(1);
    EXPECT_EQ(a->chevron()->width(), InspectorFindingRow::chevronWidth);
    EXPECT_EQ(b->chevron()->width(), InspectorFindingRow::chevronWidth);
    // The titles of both rows start at the same place.
    EXPECT_EQ(a->titleLabel()->x(), b->titleLabel()->x());
    ASSERT_NE(a->countLabel(), nullptr);
    // 1234 is shown with German grouping as 1.234. A row without a count has no count label at
    // all, rather than an empty one.
    EXPECT_EQ(a->countLabel()->text(), QStringLiteral("1.234"));
    EXPECT_EQ(b->countLabel(), nullptr);
    // A click anywhere on the row, also on its title, is the row's.
    int clicks = 0;
    QObject::connect(a, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    QTest::mouseClick(a, Qt::LeftButton, {}, a->titleLabel()->geometry().center());
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(a->width() - 3, a->height() / 2));
    EXPECT_EQ(clicks, 2);
}

TEST(InspectorRow, AValueTooLongBesideTheLabelGoesBelowItWhole) {
    const QString longValue = QStringLiteral("https://shop.test/ein/sehr/langer/pfad/der/nicht/neben/das/etikett/passt");
    InspectorRow row(QStringLiteral("Kanonisch"), longValue, Qt::black, true);
    // The width at which label, gap and value just fit on one line, plus 5 pixels of slack. It is
    // derived from the fonts in use, so the test does not depend on a particular font.
    const int wide = row.labelLabel()->sizeHint().width() + InspectorRow::sideBySideSpacing +
                     row.valueLabel()->fontMetrics().horizontalAdvance(longValue) + 5;
    // isStacked answers for the width passed in, so both layouts can be asked about before the row
    // has any size.
    EXPECT_FALSE(row.isStacked(wide));
    EXPECT_TRUE(row.isStacked(200));
    row.resize(200, row.heightForWidth(200));
    row.show();
    QTest::qWait(1);
    EXPECT_GT(row.valueLabel()->y(), row.labelLabel()->y());
    EXPECT_EQ(row.valueLabel()->text(), longValue);  // wrapped, never cut
    EXPECT_GT(row.heightForWidth(200), row.heightForWidth(wide));
    EXPECT_EQ(row.valueLabel()->textFormat(), Qt::PlainText);
}

TEST(InspectorGroup, ItsStateIsStoredUnderTheCreatorsKeyAndTheDefaultHoldsUntilThen) {
    // A value left under this key by an earlier run would override the default that the first
    // checks rely on.
    testing::clearPreferences();
    const QString key = QStringLiteral("org.pelmora.Inspector.test.expanded");
    {
        InspectorGroup group(QStringLiteral("Screenshot"), std::nullopt, Qt::gray, new QLabel(QStringLiteral("Inhalt")),
                             key, false);
        EXPECT_FALSE(group.isExpanded());
        EXPECT_FALSE(QSettings().contains(key));  // reading never writes
        group.show();
        EXPECT_FALSE(group.content()->isVisible());
        // Clicks near the top right corner, away from the title, because the whole header has to
        // react. The click also stores the new state, which the next group depends on.
        QTest::mouseClick(group.header(), Qt::LeftButton, {}, QPoint(group.header()->width() - 2, 3));
        EXPECT_TRUE(group.isExpanded());
        EXPECT_TRUE(group.content()->isVisible());
    }
    // A group made later (after a restart) with the same key is open, whatever its default.
    InspectorGroup again(QStringLiteral("Screenshot"), QStringLiteral("3"), Qt::red, new QWidget, key, false);
    // The default passed in is false, so an open group can only come from the stored value.
    EXPECT_TRUE(again.isExpanded());
    again.setExpanded(false);
    QSettings().sync();
    // The reverse case: the default is now true, but the false stored by setExpanded wins.
    InspectorGroup third(QStringLiteral("Screenshot"), std::nullopt, Qt::gray, new QWidget, key, true);
    EXPECT_FALSE(third.isExpanded());
    testing::clearPreferences();
}

TEST(InspectorMetrics, AValueShrinksToSeventyPercentBeforeItIsCut) {
    const QString value = QStringLiteral("1234567890 ms");
    InspectorMetrics strip({{value, QStringLiteral("Antwort")}, {QStringLiteral("2"), QStringLiteral("Tiefe")}});
    // The pointer is kept across all resizes, so the strip must adjust this label in place and not
    // replace it.
    QLabel* first = strip.valueLabels()[0];
    const double full = first->font().pointSizeF();
    const int needed = QFontMetrics(first->font()).horizontalAdvance(value);

    // Two equal cells share the width, so each gets about the needed width plus 20 pixels and the
    // text fits at full size.
    strip.resize(2 * needed + 40, 60);
    strip.show();
    QTest::qWait(1);
    EXPECT_EQ(first->text(), value);
    EXPECT_DOUBLE_EQ(first->font().pointSizeF(), full);

    // If the value needs 100 pixels, the strip is 162 wide and each cell about 81. The font must
    // shrink, but not below the minimum scale of 70 %.
    strip.resize(static_cast<int>(2 * needed * 0.8) + 2, 60);  // fits at 80 %
    QTest::qWait(1);
    EXPECT_EQ(first->text(), value);
    EXPECT_LT(first->font().pointSizeF(), full);
    EXPECT_GE(first->font().pointSizeF(), full * InspectorMetrics::minimumScale - 1e-6);

    // With the same 100 pixels the strip is 50 wide and each cell about 25, far below the 70
    // needed at the smallest font. The font stops at the minimum and the text is cut with an
    // ellipsis.
    strip.resize(static_cast<int>(needed * 0.5), 60);  // not even at 70 %
    QTest::qWait(1);
    EXPECT_NEAR(first->font().pointSizeF(), full * InspectorMetrics::minimumScale, 1e-6);
    EXPECT_TRUE(first->text().endsWith(QStringLiteral("\u2026"))) << first->text().toStdString();
    // Equal cells.
    EXPECT_EQ(first->parentWidget()->width(), strip.valueLabels()[1]->parentWidget()->width());
}

TEST(InspectorSectionCard, TheHeadingIsUpperCaseAndOnlyThereWithATitle) {
    InspectorSectionCard titled(QStringLiteral("Zu beheben"), false);
    ASSERT_NE(titled.heading(), nullptr);
    EXPECT_EQ(titled.heading()->text(), QStringLiteral("ZU BEHEBEN"));
    // Without a title no heading is created, so callers must expect a null pointer here.
    InspectorSectionCard bare(std::nullopt, true);
    EXPECT_EQ(bare.heading(), nullptr);
    auto* item = new QLabel(QStringLiteral("x"));
    bare.addWidget(item);
    // Created without a parent, the label is taken over by the inner card, not by the outer
    // widget, and is deleted along with it.
    EXPECT_EQ(item->parentWidget(), bare.card());
    // The second constructor argument decides the padding: true gives these margins, while false
    // leaves the content flush with the card's edges.
    EXPECT_EQ(bare.card()->layout()->contentsMargins(), QMargins(11, 9, 11, 9));
    EXPECT_EQ(titled.card()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
}

}  // namespace
}  // namespace pelmora
