// The inspector card "Anbindungen" over a window model whose coordinator reaches a loopback
// fake, under the German default locale: when it is absent, its badge, lines, colours and button,
// the field-value fetch from the card, and its one shared open state.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <memory>
#include <optional>

#include "Integrations/IntegrationsTestSupport.h"
#include <Common/ToneColor.h>
#include <Inspector/InspectorGroup.h>
#include <Inspector/InspectorRow.h>
#include <Integrations/InspectorIntegrationsSection.h>

namespace pelmora {
namespace {

namespace ti = tessel::integrations;
using Service = ti::IntegrationService;
using tessel::store::URLID;
using ti::CoreWebVitalsCategory;
using ti::test::FakeAnswer;

// Builds the card for one row of a small window model and reads it back as plain data: label,
// value and colour of each line, plus badge, button and notes. Data reaches the card either
// straight through the integration data store or through a real fetch answered by the fake
// service. What is connected and what is stored decide together whether the card exists and what
// it offers. Widgets are looked up anew after each step, because the card may replace its contents
// when data or settings change.
struct Shown {
    QString label;
    QString value;
    QColor color;
    friend bool operator==(const Shown&, const Shown&) = default;
};

// Found by GoogleTest through argument-dependent lookup, so it has to stay in the namespace of
// Shown. A failed comparison then prints readable lines with the colour's name.
void PrintTo(const Shown& shown, std::ostream* out) {
    *out << shown.label.toStdString() << " = " << shown.value.toStdString() << " (" << shown.color.name().toStdString()
         << ")";
}

// The card writes numbers in the user's locale; these tests read them as German.
struct GermanLocale {
    // Initialised before the constructor body runs, so it still holds the previous default locale,
    // which the destructor puts back. Without that, later tests in the same process would run in
    // German.
    QLocale before;
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(before); }
};

// Not a GoogleTest fixture but a plain object that a test creates itself, so a table test can have
// a fresh one per case. The locale is the first member and therefore set before the widgets are
// built and restored after they are gone.
struct CardFixture : testing::IntegrationsWindowFixture {
    GermanLocale locale;
    QWidget column;
    std::unique_ptr<InspectorIntegrationsSection> card;

    // The open state is stored in the preferences and shared by all cards, so a value left by an
    // earlier test would change the defaults checked here. The two adopted paths become row 0 and
    // row 1.
    CardFixture() {
        Preferences().remove(InspectorIntegrationsSection::expandedKey);
        adopt({"/produkte", "/kontakt"});
    }
    // The card goes first, while the model it refers to is still alive, and the key is removed
    // after it, so no open state is left for the next test.
    ~CardFixture() {
        card.reset();
        Preferences().remove(InspectorIntegrationsSection::expandedKey);
    }

    // Replaces the current card. The new one is built before the old one is destroyed, and any
    // pointer taken from the old card is invalid afterwards.
    InspectorIntegrationsSection& make(std::uint32_t row = 0) {
        card = std::make_unique<InspectorIntegrationsSection>(*model, URLID{row}, &column);
        return *card;
    }
    QColor tone(Tone t) const { return toneColor(t, column.palette()); }
    // Reads the rows in the order in which they come out of the widget tree, so comparing the
    // result also checks their sequence. A card without a group gives an empty list.
    std::vector<Shown> lines() const {
        std::vector<Shown> out;
        if (!card->group()) return out;
        for (const InspectorRow* row : card->group()->content()->findChildren<InspectorRow*>()) {
            out.push_back({row->labelLabel()->text(), row->valueLabel()->text(),
                           row->valueLabel()->palette().color(QPalette::WindowText)});
        }
        return out;
    }
    // Needs a card that has a group. An empty string means that there is no badge.
    QString badge() const {
        const QLabel* label = card->group()->header()->findChild<QLabel*>(QStringLiteral("groupBadge"));
        return label ? label->text() : QString();
    }
    // Looks for the note by its object name, so the check does not depend on its wording.
    bool showsNothingNote() const {
        return card->group()->content()->findChild<QLabel*>(QStringLiteral("nothingAttached")) != nullptr;
    }
};

TEST(InspectorIntegrationsSection, ARowWithoutDataWhileNothingIsConnectedHasNoCard) {
    CardFixture f;
    f.make();
    EXPECT_EQ(f.card->group(), nullptr);
    EXPECT_TRUE(f.card->isHidden());
}

TEST(InspectorIntegrationsSection, WithOnlySearchConsoleConnectedAnEmptyRowShowsLeerClosedWithoutButton) {
    CardFixture f;
    f.connect(Service::searchConsole);
    f.make();
    ASSERT_NE(f.card->group(), nullptr);
    EXPECT_FALSE(f.card->isHidden());
    EXPECT_EQ(f.badge(), QStringLiteral("leer"));
    EXPECT_FALSE(f.card->group()->isExpanded()) << "never toggled: closed for a row without data";
    // Search Console alone offers no field values to fetch, so there is no button even though the
    // card is there.
    EXPECT_EQ(f.card->fetchButton(), nullptr);
    EXPECT_TRUE(f.showsNothingNote());
    EXPECT_TRUE(f.lines().empty());
}

TEST(InspectorIntegrationsSection, NumbersFollowTheLocaleAndFieldValuesTheirCategory) {
    CardFixture f;
    IntegrationDataStore& data = f.integrations().data();
    // Nothing is connected in this test: stored data alone is enough to bring up the card. The
    // figures are chosen to show the rounding: a rate of 0.0534 becomes "5,3 %", a position of
    // 8.26 becomes "8,3", and 2480.6 ms becomes "2.481 ms".
    data.setSearchConsole({{URLID{0}, {"https://example.com/produkte", 1234, 98765, 0.0534, 8.26}}});
    data.setAnalytics({{URLID{0}, {"/produkte", 2500, 1800, 0.4, 61}}});
    ti::PageSpeedResult speed;
    speed.lcpFieldMS = ti::FieldMetric{2480.6, CoreWebVitalsCategory::needsImprovement()};
    speed.clsField = ti::FieldMetric{0.1, CoreWebVitalsCategory::good()};
    speed.inpFieldMS = ti::FieldMetric{612, CoreWebVitalsCategory::poor()};
    data.setPageSpeed(URLID{0}, speed);
    ti::ChromeUXReportResult record;
    // An unknown category keeps its value but gets no rating colour, so this line is expected in
    // the primary tone.
    record.lcp = ti::CruxPercentileMetric{2100, CoreWebVitalsCategory::unbekannt("SPAETER")};
    record.inp = ti::CruxPercentileMetric{180, CoreWebVitalsCategory::good()};
    data.setCrux(URLID{0}, record);
    IntegrationsCoordinator::Settings settings = f.integrations().settings();
    settings.startDate = "2026-11-01";
    settings.endDate = "2026-11-28";
    f.integrations().setSettings(settings);
    f.make();

    const QColor primary = f.tone(Tone::primary);
    EXPECT_EQ(f.lines(), (std::vector<Shown>{
                             {"Klicks", "1.234", primary},
                             {"Impressionen", "98.765", primary},
                             {"CTR", "5,3 %", primary},
                             {"Position", "8,3", primary},
                             {"Zeitraum", "2026-11-01 bis 2026-11-28", primary},
                             {"Sitzungen", "2.500", primary},
                             {"Aktive Nutzer", "1.800", primary},
                             {"Absprungrate", "40,0 %", primary},
                             {"LCP (Feld)", "2.481 ms", f.tone(Tone::orange)},
                             {"CLS (Feld)", "0,100", f.tone(Tone::green)},
                             {"INP (Feld)", "612 ms", f.tone(Tone::red)},
                             {"LCP (CrUX p75)", "2.100 ms", primary},
                             {"INP (CrUX p75)", "180 ms", f.tone(Tone::green)},
                         }));
    ASSERT_NE(f.card->group(), nullptr);
    EXPECT_EQ(f.badge(), QString());
    EXPECT_TRUE(f.card->group()->isExpanded()) << "never toggled: open for a row with data";
    EXPECT_FALSE(f.showsNothingNote());

    // The period follows the dates entered now.
    settings.endDate = "2026-12-05";
    f.integrations().setSettings(settings);
    // Index 4 is the "Zeitraum" line. The card was not made again in between, so it has to follow
    // the settings change by itself.
    EXPECT_EQ(f.lines()[4].value, QStringLiteral("2026-11-01 bis 2026-12-05"));
}

TEST(InspectorIntegrationsSection, FeldwertWritesOnlyPresentValues) {
    // This test calls the static function directly and has no CardFixture, so it sets the German
    // locale itself.
    const GermanLocale locale;
    const QPalette palette;
    struct Case {
        const char* label;
        std::optional<double> value;
        std::optional<CoreWebVitalsCategory> category;
        QString unit;
        // Without a text no line is expected at all. The value alone decides that: the last case
        // has a good category but no value, and yields nothing.
        std::optional<QString> text;
        Tone tone;
    };
    const std::vector<Case> cases = {
        {"LCP", 2480.6, CoreWebVitalsCategory::good(), " ms", "2.481 ms", Tone::green},
        {"CLS", 0.1, CoreWebVitalsCategory::needsImprovement(), "", "0,100", Tone::orange},
        {"INP", 499.6, CoreWebVitalsCategory::poor(), " ms", "500 ms", Tone::red},
        {"CLS", 0.25, CoreWebVitalsCategory::unbekannt("X"), "", "0,250", Tone::primary},
        {"LCP", std::nullopt, CoreWebVitalsCategory::good(), " ms", std::nullopt, Tone::primary},
    };
    // Milliseconds are rounded to whole numbers, so 499.6 reads "500 ms", while the CLS cases,
    // which have no unit, keep three decimals: 0.1 reads "0,100".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto line =
            InspectorIntegrationsSection::feldwert(QString::fromLatin1(c.label), c.value, c.category, c.unit, palette);
        ASSERT_EQ(line.has_value(), c.text.has_value());
        if (!line) continue;
        EXPECT_EQ(line->value, *c.text);
        EXPECT_EQ(line->color, toneColor(c.tone, palette));
    }
}

TEST(InspectorIntegrationsSection, TheButtonFetchesFieldValuesForItsRow) {
    CardFixture f;
    // The answer is registered before the click that requests it. Its "FAST" category has to
    // arrive as the green tone, and 2100 as "2.100 ms".
    f.fake.answer("GET", "/pagespeedonline/v5/runPagespeed",
                  FakeAnswer::json(R"({"loadingExperience":{"metrics":{"LARGEST_CONTENTFUL_PAINT_MS":)"
                                   R"({"percentile":2100,"category":"FAST"}}}})"));
    f.connect(Service::pageSpeedInsights, ti::IntegrationCredential::apiKey("psi-key"));
    // Row 1 is used rather than the default 0, so a fetch stored under the wrong row would show.
    f.make(1);
    ASSERT_NE(f.card->fetchButton(), nullptr);
    EXPECT_EQ(f.card->fetchButton()->text(), QStringLiteral("Feldwerte für diese URL holen"));
    EXPECT_EQ(f.badge(), QStringLiteral("leer"));

    f.card->fetchButton()->click();
    ASSERT_NE(f.card->fetchButton(), nullptr);
    // Checked before any events are processed: the click itself must disable the button, which
    // rules out a second fetch in the meantime.
    EXPECT_FALSE(f.card->fetchButton()->isEnabled()) << "disabled while the coordinator is busy";
    ASSERT_TRUE(testing::waitUntilIdle(f.integrations()));

    EXPECT_TRUE(f.integrations().data().pageSpeed().contains(URLID{1}));
    ASSERT_NE(f.card->fetchButton(), nullptr);
    EXPECT_TRUE(f.card->fetchButton()->isEnabled());
    // Once a result is stored for the row, the button offers to fetch again, and the badge and the
    // note for an empty card go.
    EXPECT_EQ(f.card->fetchButton()->text(), QStringLiteral("Feldwerte neu holen"));
    EXPECT_EQ(f.badge(), QString());
    EXPECT_FALSE(f.showsNothingNote());
    EXPECT_EQ(f.lines(), (std::vector<Shown>{{"LCP (Feld)", "2.100 ms", f.tone(Tone::green)}}));
}

TEST(InspectorIntegrationsSection, TheCardShowsItsFetchRunningAndHowItEnded) {
    struct Case {
        const char* name;
        std::optional<FakeAnswer> answer;  // none: the service answers 404
        QString startsWith;
        Tone tone;
    };
    const std::vector<Case> cases = {
        {"success",
         FakeAnswer::json(R"({"loadingExperience":{"metrics":{"LARGEST_CONTENTFUL_PAINT_MS":)"
                          R"({"percentile":2100,"category":"FAST"}}}})"),
         QStringLiteral("PageSpeed geholt"), Tone::secondary},
        {"failure", std::nullopt, QStringLiteral("PageSpeed: "), Tone::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so neither the fake's answers nor a stored result carries over
        // from success to failure.
        CardFixture f;
        if (c.answer) f.fake.answer("GET", "/pagespeedonline/v5/runPagespeed", *c.answer);
        f.connect(Service::pageSpeedInsights, ti::IntegrationCredential::apiKey("psi-key"));
        f.make(1);
        ASSERT_NE(f.card->fetchButton(), nullptr);

        f.card->fetchButton()->click();
        ASSERT_NE(f.card->group(), nullptr);
        // Progress and outcome are separate labels found by object name: the first exists only
        // while the fetch runs, the second remains after it.
        EXPECT_NE(f.card->group()->content()->findChild<QLabel*>(QStringLiteral("fieldDataProgress")), nullptr)
            << "the fetch shows that it runs where it was asked for";
        ASSERT_TRUE(testing::waitUntilIdle(f.integrations()));
        // Lets events still queued after the coordinator became idle run before the card is read.
        testing::pumpEvents(5);

        ASSERT_NE(f.card->group(), nullptr);
        EXPECT_EQ(f.card->group()->content()->findChild<QLabel*>(QStringLiteral("fieldDataProgress")), nullptr);
        const QLabel* outcome = f.card->group()->content()->findChild<QLabel*>(QStringLiteral("fieldDataStatus"));
        ASSERT_NE(outcome, nullptr) << "the fetch's end shows in the card";
        EXPECT_TRUE(outcome->text().startsWith(c.startsWith)) << outcome->text().toStdString();
        EXPECT_EQ(outcome->palette().color(QPalette::WindowText), f.tone(c.tone));

        // Another row's card says nothing of this row's fetch.
        f.make(0);
        ASSERT_NE(f.card->group(), nullptr);
        EXPECT_EQ(f.card->group()->content()->findChild<QLabel*>(QStringLiteral("fieldDataStatus")), nullptr);
    }
}

TEST(InspectorIntegrationsSection, APageSpeedResultWithoutFieldValuesStillCountsAsData) {
    CardFixture f;
    f.connect(Service::chromeUXReport, ti::IntegrationCredential::apiKey("crux-key"));
    // The stored result is empty on purpose. What counts is that a result exists, not that it has
    // values: there are no lines, yet neither the "leer" badge nor the note appears.
    f.integrations().data().setPageSpeed(URLID{0}, ti::PageSpeedResult{});
    f.make();
    EXPECT_EQ(f.badge(), QString());
    EXPECT_FALSE(f.showsNothingNote());
    EXPECT_TRUE(f.lines().empty());
    ASSERT_NE(f.card->fetchButton(), nullptr);
    // The button is available through the CrUX connection, while its "fetch again" wording comes
    // from the stored PageSpeed result.
    EXPECT_EQ(f.card->fetchButton()->text(), QStringLiteral("Feldwerte neu holen"));
}

TEST(InspectorIntegrationsSection, OnceToggledTheOpenStateHoldsForEveryRow) {
    CardFixture f;
    f.connect(Service::searchConsole);
    f.integrations().data().setSearchConsole({{URLID{0}, {"https://example.com/produkte", 1, 2, 0.5, 3}}});
    f.make(0);
    ASSERT_TRUE(f.card->group()->isExpanded());
    // The first toggle by hand is kept in the preferences and from then on overrides the default
    // of open with data, closed without.
    f.card->group()->header()->click();
    EXPECT_FALSE(f.card->group()->isExpanded());
    // Another row with data, and a rebuild of this one: both stay closed.
    f.make(0);
    EXPECT_FALSE(f.card->group()->isExpanded());
    // Row 1 gets data so that it would open by default; staying closed therefore shows that the
    // kept state wins.
    f.integrations().data().setSearchConsole({{URLID{1}, {"https://example.com/kontakt", 1, 2, 0.5, 3}}});
    f.make(1);
    EXPECT_FALSE(f.card->group()->isExpanded());
}

}  // namespace
}  // namespace pelmora
