// The toolbar's progress text and bar and its load display: German grouping
// whatever the process locale, when the bar shows and how wide, and value
// widths that only ever grow.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include "AppTestSupport.h"
#include <Toolbar/CrawlProgressOverlay.h>
#include <Toolbar/Lastwert.h>
#include <Toolbar/LoadIndicator.h>
#include <Toolbar/StabileBreite.h>

namespace pelmora {
namespace {

// Runs a test under another default locale and restores the German one of the
// test binary.
class LocaleScope {
public:
    // QLocale::setDefault is process-wide and reaches only QLocale objects that are
    // default-constructed afterwards, so the scope has to be opened before the text under test is
    // built.
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    // Sets German explicitly instead of a remembered previous locale, so after a nested scope ends
    // the outer test would continue in German. As a destructor it also runs when a failed ASSERT
    // leaves the test early.
    ~LocaleScope() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
};

// The expected count is optional so that the tests can tell an absent count (nullopt) from a count
// of 0.
CrawlProgress progress(std::string phase, std::int64_t written, std::optional<std::int64_t> expected) {
    return CrawlProgress{std::move(phase), written, expected};
}

// The C locale writes numbers without group separators, so the dots in 1.234 and 12.345.678 can
// only come from a locale that crawlProgressText picks itself.
TEST(CrawlProgressTextTest, PhaseAndGroupedRowsUnderTheCLocaleWithoutTheExpectedCount) {
    LocaleScope c(QLocale::c());
    EXPECT_EQ(crawlProgressText(progress("Erfasse URLs", 1234, 5000)), QStringLiteral("Erfasse URLs \u00B7 1.234"));
    EXPECT_EQ(crawlProgressText(progress("Verbinde", 0, std::nullopt)), QStringLiteral("Verbinde \u00B7 0"));
    EXPECT_EQ(crawlProgressText(progress("Übernehme Ergebnis", 12345678, std::nullopt)),
              QStringLiteral("Übernehme Ergebnis \u00B7 12.345.678"));
    // Without a crawl the text is empty. QString compares null and empty strings as equal, so
    // either result passes.
    EXPECT_EQ(crawlProgressText(std::nullopt), QString());
}

TEST(CrawlProgressOverlayTest, BarOnlyWithAnExpectedCountAndRowsWrittenClampedToOne) {
    struct Case {
        const char* name;
        std::optional<CrawlProgress> progress;
        std::optional<double> fraction;
    };
    // A fraction exists only when the expected count is positive and at least one row is written.
    // 50 of 200 gives 0.25, and 300 of 200 is capped at 1.0 instead of giving 1.5.
    const Case cases[] = {
        {"no crawl", std::nullopt, std::nullopt},
        {"expected count absent", progress("Erfasse URLs", 10, std::nullopt), std::nullopt},
        {"expected count 0", progress("Erfasse URLs", 10, 0), std::nullopt},
        {"expected count negative", progress("Erfasse URLs", 10, -5), std::nullopt},
        {"nothing written yet", progress("Erfasse URLs", 0, 200), std::nullopt},
        {"a quarter", progress("Erfasse URLs", 50, 200), 0.25},
        {"exactly done", progress("Erfasse URLs", 200, 200), 1.0},
        {"more rows than expected", progress("Erfasse URLs", 300, 200), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so "no bar" (nullopt) and a bar at 0.0 would count as different
        // results. Exact comparison of the doubles works because 0.25 and 1.0 have exact binary
        // representations.
        EXPECT_EQ(CrawlProgressOverlay::fraction(c.progress), c.fraction);
    }
}

TEST(CrawlProgressOverlayTest, CoversTheFieldPassesClicksAndGrowsFromTheLeadingEdgeToFullWidth) {
    QLineEdit field;
    field.resize(300, 28);
    auto* overlay = new CrawlProgressOverlay(&field);
    field.show();
    // A child widget reports isVisible() as false while its window is hidden. With the field on
    // screen, the later visibility checks reflect the overlay's own state.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay->geometry(), field.rect());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(fortschrittGruen(), QColor::fromRgb(85, 230, 165));
    EXPECT_EQ(fortschrittGruen().spec(), QColor::Rgb);

    overlay->setProgress(progress("Erfasse URLs", 100, 400));
    EXPECT_TRUE(overlay->isVisible());
    // The shown fraction is animated towards its target, so the test has to wait for the end value
    // before it measures the bar.
    ASSERT_TRUE(testing::waitUntil([&] { return overlay->shownFraction() == 0.25; }));
    // 100 of 400 rows is 0.25, and a quarter of the 300 pixel field is 75. The bar starts at x = 0
    // and takes the full height of 28.
    EXPECT_EQ(overlay->barRect(), QRectF(0, 0, 75, 28));

    // More than expected: the full width, never wider; the field's new size is
    // followed.
    field.resize(400, 28);
    overlay->setProgress(progress("Erfasse URLs", 900, 400));
    ASSERT_TRUE(testing::waitUntil([&] { return overlay->shownFraction() == 1.0; }));
    EXPECT_EQ(overlay->barRect(), QRectF(0, 0, 400, 28));

    // The two checks after this call do not wait, so ending a crawl has to hide the overlay and
    // empty the bar at once, without gliding back.
    overlay->setProgress(std::nullopt);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(overlay->barRect().isEmpty());
}

TEST(CrawlProgressOverlayTest, ChangesGlideOverAShortEaseOut) {
    QLineEdit field;
    field.resize(200, 28);
    // Locals are destroyed in reverse order, so the overlay is gone before the field it was
    // constructed with.
    CrawlProgressOverlay overlay(&field);
    overlay.setProgress(progress("Erfasse URLs", 1, 2));
    // Not there at once, there after the animation.
    EXPECT_LT(overlay.shownFraction(), 0.5);
    // The target jumps to 1 of 2 = 0.5 immediately while the shown value follows. Code that needs
    // the real progress reads the target, code that paints reads the shown value.
    EXPECT_EQ(overlay.targetFraction(), 0.5);
    ASSERT_TRUE(testing::waitUntil([&] { return overlay.shownFraction() == 0.5; }));
}

// Measures with the widget's own font, so the expected widths hold for whatever font the platform
// supplies.
int textWidth(const QWidget& widget, const QString& text) {
    return QFontMetrics(widget.font()).horizontalAdvance(text);
}

// The second constructor argument reserves width before any long value arrives: the label shows
// "–" but is already as wide as "888 %". The widest text so far is remembered and compared by
// number of characters.
TEST(StabileBreiteTest, WidensForAValueWithMoreCharactersAndNeverShrinks) {
    StabileBreite value(QStringLiteral("–"), QStringLiteral("888 %"));
    const int placeholderWidth = value.sizeHint().width();
    EXPECT_EQ(placeholderWidth, textWidth(value, QStringLiteral("888 %")));
    EXPECT_EQ(value.breitester(), QStringLiteral("888 %"));

    // Six characters against the five of "888 %", so this value becomes the new widest text and
    // the size hint grows.
    value.setWert(QStringLiteral("1200 %"));
    EXPECT_EQ(value.text(), QStringLiteral("1200 %"));
    EXPECT_EQ(value.breitester(), QStringLiteral("1200 %"));
    const int widened = value.sizeHint().width();
    EXPECT_GT(widened, placeholderWidth);

    // Three characters are fewer than the six of "1200 %": the shown text changes, but the widest
    // text and the width stay, which keeps neighbouring widgets from moving as values fluctuate.
    value.setWert(QStringLiteral("3 %"));
    EXPECT_EQ(value.text(), QStringLiteral("3 %"));
    EXPECT_EQ(value.breitester(), QStringLiteral("1200 %"));
    EXPECT_EQ(value.sizeHint().width(), widened);
    EXPECT_TRUE(value.alignment().testFlag(Qt::AlignLeading));
}

TEST(StabileBreiteTest, ShorterValueKeepsThePlaceholderWidthAndCharactersAreGraphemes) {
    StabileBreite memory(QStringLiteral("200 MB"), QStringLiteral("1024 MB"));
    const int placeholderWidth = memory.sizeHint().width();
    memory.setWert(QStringLiteral("12 MB"));
    // "12 MB" has five characters and "1024 MB" seven, so the reserved width remains in force from
    // the start.
    EXPECT_EQ(memory.sizeHint().width(), placeholderWidth);
    EXPECT_EQ(memory.breitester(), QStringLiteral("1024 MB"));

    // Six code units but four user-perceived characters: not longer than "888 %".
    StabileBreite cpu(QStringLiteral("–"), QStringLiteral("888 %"));
    // Counting with QString::size() would give 6, more than the 5 of "888 %", and would wrongly
    // make this the widest text. Each combining accent belongs to the letter before it.
    cpu.setWert(QStringLiteral("8e\u0301\u0301 %"));
    EXPECT_EQ(cpu.breitester(), QStringLiteral("888 %"));
}

TEST(LoadIndicatorTest, TwoLabelledValuesWithTheirHelpTexts) {
    LoadIndicator load(QStringLiteral("87,5 MB"), QStringLiteral("–"));
    EXPECT_EQ(load.memory()->beschriftungLabel()->text(), QStringLiteral("RAM"));
    EXPECT_EQ(load.memory()->wert(), QStringLiteral("87,5 MB"));
    // The reserve is the display's own, independent of the first value: "87,5 MB" is shown while
    // "1024 MB" sets the width.
    EXPECT_EQ(load.memory()->wertLabel()->breitester(), QStringLiteral("1024 MB"));
    EXPECT_EQ(load.memory()->toolTip(), QStringLiteral("Arbeitsspeicher, den Pelmora gerade belegt"));
    EXPECT_EQ(load.cpu()->beschriftungLabel()->text(), QStringLiteral("CPU"));
    EXPECT_EQ(load.cpu()->wert(), QStringLiteral("–"));
    EXPECT_EQ(load.cpu()->wertLabel()->breitester(), QStringLiteral("888 %"));
    EXPECT_EQ(load.cpu()->toolTip(), QStringLiteral("Rechenlast von Pelmora. 100 % entspricht einem "
                                                    "voll ausgelasteten Kern — wie in der "
                                                    "Systemüberwachung."));
    // A fixed horizontal policy makes layouts take the size hint as it is, so the width reserved
    // by the values is neither squeezed nor stretched.
    EXPECT_EQ(load.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    load.setCpuText(QStringLiteral("12 %"));
    EXPECT_EQ(load.cpu()->wert(), QStringLiteral("12 %"));
    // Plain text keeps QLabel from guessing the format and interpreting a value as rich text.
    EXPECT_EQ(load.cpu()->wertLabel()->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace pelmora
