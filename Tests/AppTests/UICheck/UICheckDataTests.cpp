// The data checks of the user-interface self-check: each passes over the real components with
// exactly its summary line, and each catches the fault it exists for when a stand-in commits it
// (a report row of the wrong width, a sitemap comparison without addresses, a crawl log past its
// cap, a strict settings decoder that gives in, counters that count observations).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QRegularExpression>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <TesselExport/ReportCatalog.h>
#include <TesselFixtures/SyntheticCrawl.h>

#include <Overview/CrawlAnalysis.h>
#include <Reports/ReportsController.h>
#include <Reports/SitemapController.h>
#include <UICheck/UICheck.h>
#include <Common/ManualTaskTimer.h>

#include "AppTestSupport.h"

// Failure texts readable in a failed expectation.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using pelmora::CrawlLogModel;
using pelmora::CrawlSettings;
using pelmora::InspectorFindings;
using pelmora::ManualTaskTimer;
using pelmora::OverviewStats;
using pelmora::ReportsController;
using pelmora::SitemapController;
using pelmora::UICheck;
using tessel::exporting::AnyNamedReport;
using tessel::exporting::ReportTable;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;
using Filter = URLStore::Filter;

QStringList list(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* text : texts) out << QString::fromUtf8(text);
    return out;
}

// The lines a call wrote to standard error (UICheck::log writes there).
template <class Call>
QStringList loggedBy(Call&& call) {
    ::testing::internal::CaptureStderr();
    call();
    const QString text = QString::fromStdString(::testing::internal::GetCapturedStderr());
    return text.split('\n', Qt::SkipEmptyParts);
}

// Drives an asynchronous check to its end: the manual timer's pauses pass and queued calls run.
UICheck::Failures await(const std::shared_ptr<ManualTaskTimer>& timer,
                        const std::function<void(UICheck::Done)>& start) {
    std::optional<UICheck::Failures> result;
    start([&result](UICheck::Failures failures) { result = std::move(failures); });
    // Bounded in time, not in rounds: the reports compute on a worker between the rounds.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!result && elapsed.elapsed() < 120'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        timer->advance(std::chrono::milliseconds(50));
        if (!result) QThread::msleep(1);
    }
    EXPECT_TRUE(result.has_value()) << "the check never ended";
    return result.value_or(UICheck::Failures{});
}

// ---- reports ------------------------------------------------------------------------------

TEST(UICheckReports, EveryCatalogueReportRunsOverTheFixtureWithRowsOfItsWidth) {
    auto timer = std::make_shared<ManualTaskTimer>();
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] {
        failures = await(timer, [&](UICheck::Done done) {
            UICheck::pruefeReports(tessel::exporting::ReportCatalog::all(), std::make_shared<ReportsController>(timer),
                                   std::move(done));
        });
    });
    EXPECT_EQ(failures, QStringList());
    ASSERT_EQ(lines.size(), 1);
    const auto match = QRegularExpression("^Reports: 44 im Katalog, ([0-9]+) mit Zeilen$").match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    EXPECT_GE(match.captured(1).toInt(), 5);
}

AnyNamedReport fixedReport(std::string id, std::vector<std::string> columns, ReportTable rows) {
    return AnyNamedReport{id, id, "", std::move(columns),
                          [rows = std::move(rows)](const tessel::exporting::ReportContext&) { return rows; }};
}

TEST(UICheckReports, JudgesEachReportOnceAndTheCatalogueByItsReportsWithRows) {
    const ReportTable wrongFromRow2{{"a", "b"}, {"a", "b"}, {"a", "b", "c"}, {"a"}};
    const std::vector<AnyNamedReport> known{
        fixedReport("breit", {"A", "B"}, wrongFromRow2),
        fixedReport("leer", {"A"}, {}),
        fixedReport("ohne-spalten", {}, {{"x"}}),
        fixedReport("gut", {"A"}, {{"1"}, {"2"}}),
    };
    // The controller knows these four; the check also asks for one it does not know, which
    // leaves the last loaded report in place.
    std::vector<AnyNamedReport> asked = known;
    asked.insert(asked.begin() + 2, fixedReport("unbekannt", {"A"}, {{"1"}}));

    auto timer = std::make_shared<ManualTaskTimer>();
    auto controller = std::make_shared<ReportsController>(
        ReportsController::Environment{.timer = timer, .buildContext = {}, .catalogue = known});
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] {
        failures =
            await(timer, [&](UICheck::Done done) { UICheck::pruefeReports(asked, controller, std::move(done)); });
    });
    EXPECT_EQ(failures, list({
                            "Reports: breit, Zeile 2 hat 3 Zellen statt 2",
                            "Reports: unbekannt wurde nicht ausgewertet",
                            "Reports: ohne-spalten meldet keine Spalten",
                            "Reports: ohne-spalten, Zeile 0 hat 1 Zellen statt 0",
                            "Reports: nur 3 von 5 haben Zeilen geliefert — der Prüfbestand enthält die gemessenen "
                            "Fälle nicht mehr",
                        }));
    EXPECT_EQ(lines, list({"Reports: 5 im Katalog, 3 mit Zeilen"}));
}

TEST(UICheckReports, AnEmptyCatalogueGivesOnlyTheLowerBoundFailure) {
    auto timer = std::make_shared<ManualTaskTimer>();
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] {
        failures = await(timer, [&](UICheck::Done done) {
            UICheck::pruefeReports({}, std::make_shared<ReportsController>(timer), std::move(done));
        });
    });
    EXPECT_EQ(failures, list({"Reports: nur 0 von 0 haben Zeilen geliefert — der Prüfbestand enthält die gemessenen "
                              "Fälle nicht mehr"}));
    EXPECT_EQ(lines, list({"Reports: 0 im Katalog, 0 mit Zeilen"}));
}

// ---- sitemap ------------------------------------------------------------------------------

TEST(UICheckSitemap, TheControllerFindsTheUnreachedTheFailedAndTheUnlistedRow) {
    auto timer = std::make_shared<ManualTaskTimer>();
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] {
        failures = await(timer, [&](UICheck::Done done) {
            UICheck::pruefeSitemapAbgleich(UICheck::sitemapController(timer), std::move(done));
        });
    });
    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(lines, list({"Sitemap: 1 nicht erreicht, 1 ohne 200, 1 ohne Sitemap-Eintrag"}));
}

TEST(UICheckSitemap, TheRunnersEntryPointWaitsForTheWindowsTimer) {
    std::optional<UICheck::Failures> failures;
    const QStringList lines = loggedBy([&] {
        UICheck::pruefeSitemapAbgleich([&failures](UICheck::Failures result) { failures = std::move(result); });
        EXPECT_TRUE(pelmora::testing::waitUntil([&] { return failures.has_value(); }));
    });
    EXPECT_EQ(failures, std::optional<UICheck::Failures>(QStringList()));
    EXPECT_EQ(lines, list({"Sitemap: 1 nicht erreicht, 1 ohne 200, 1 ohne Sitemap-Eintrag"}));
}

// A SitemapController with its own comparison, wrapped as the check's subject.
UICheck::SitemapSubject controllerComparing(const std::shared_ptr<ManualTaskTimer>& timer,
                                            SitemapController::Comparison compare) {
    auto controller = std::make_shared<SitemapController>(timer, std::move(compare));
    return UICheck::SitemapSubject{
        .adopt = [controller](auto urls) { controller->adopt(std::move(urls), {}); },
        .evaluateIfNeeded = [controller](auto urls,
                                         auto done) { controller->evaluateIfNeeded(std::move(urls), {}, done); },
        .result = [controller] { return controller->result(); },
    };
}

TEST(UICheckSitemap, ACheckThatEvaluatesWithoutAddressesIsCaught) {
    auto timer = std::make_shared<ManualTaskTimer>();
    // Evaluates whatever it holds, at once: also before any sitemap address arrived.
    auto held = std::make_shared<std::vector<tessel::core::NormalizedURL>>();
    auto result = std::make_shared<std::optional<SitemapController::Result>>();
    UICheck::SitemapSubject eager{
        .adopt = [held](auto urls) { *held = std::move(urls); },
        .evaluateIfNeeded =
            [held, result](auto urls, auto done) {
                *result = tessel::engine::SitemapReconciliation::evaluate(*held, *urls);
                done();
            },
        .result = [result] { return *result; },
    };
    UICheck::Failures failures;
    const QStringList lines = loggedBy(
        [&] { failures = await(timer, [&](UICheck::Done done) { UICheck::pruefeSitemapAbgleich(eager, done); }); });
    EXPECT_EQ(failures, list({"Sitemap: ohne Sitemap-URLs wurde trotzdem ausgewertet"}));
    EXPECT_EQ(lines, list({"Sitemap: 1 nicht erreicht, 1 ohne 200, 1 ohne Sitemap-Eintrag"}));
}

TEST(UICheckSitemap, RowIDsAreReadBackAsTheirStorePaths) {
    auto timer = std::make_shared<ManualTaskTimer>();
    // Off by one row: the unlisted row's id names the 404 row.
    auto shifted = [](const std::vector<tessel::core::NormalizedURL>& urls, const URLStore& store) {
        auto result = tessel::engine::SitemapReconciliation::evaluate(urls, store);
        for (URLID& id : result.fehltInSitemap) id = URLID{id.rawValue + 1};
        return result;
    };
    UICheck::Failures failures;
    loggedBy([&] {
        failures = await(timer, [&](UICheck::Done done) {
            UICheck::pruefeSitemapAbgleich(controllerComparing(timer, shifted), std::move(done));
        });
    });
    EXPECT_EQ(failures, list({"Sitemap: gecrawlt ohne Sitemap-Eintrag = [\"/c\"] — erwartet [/verwaist]; zeigen die "
                              "IDs auf andere Zeilen?"}));
}

TEST(UICheckSitemap, NoResultWithAddressesEndsTheCheckWithoutSummary) {
    auto timer = std::make_shared<ManualTaskTimer>();
    UICheck::SitemapSubject silent{
        .adopt = [](auto) {},
        .evaluateIfNeeded = [](auto, auto done) { done(); },
        .result = [] { return std::optional<SitemapController::Result>(); },
    };
    UICheck::Failures failures;
    const QStringList lines = loggedBy(
        [&] { failures = await(timer, [&](UICheck::Done done) { UICheck::pruefeSitemapAbgleich(silent, done); }); });
    EXPECT_EQ(failures, list({"Sitemap: mit Sitemap-URLs kam kein Ergebnis"}));
    EXPECT_EQ(lines, QStringList());
}

// ---- overview -----------------------------------------------------------------------------

// Sets TESSEL_LARGE_TESTS for one scope; the previous value, or its absence, comes back.
class LargeTestsVariable {
public:
    explicit LargeTestsVariable(const char* value) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~LargeTestsVariable() {
        if (saved_) {
            ::setenv(name, saved_->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    static constexpr const char* name = "TESSEL_LARGE_TESTS";
    std::optional<std::string> saved_;
};

TEST(UICheckOverview, TheFixturePassesWithTheFunnelAndPercentilesItDictates) {
    const LargeTestsVariable unset(nullptr);
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] { failures = UICheck::pruefeUebersicht(); });
    EXPECT_EQ(failures, QStringList());
    ASSERT_EQ(lines.size(), 2);
    const auto match = QRegularExpression(
                           "^Übersicht: Gecrawlt 240 > HTML 220 > Status 200 208 > Indexierbar 200 > "
                           "Kanonisch 171, p50 4400 ms, p90 7950 ms, ([0-9]) belegte "
                           "Antwortzeit-Klassen$")
                           .match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    EXPECT_GE(match.captured(1).toInt(), 7);
    EXPECT_EQ(lines[1], "Sprungziele: 4 Trichterstufen und 4 Kacheln zeigen genau die Zeilen, die sie nennen");
}

TEST(UICheckOverview, RowZeroIsAMultipleOfEveryDivisorAndCanonicalsFollowThePattern) {
    const URLStore urls = UICheck::uebersichtsBestand();
    ASSERT_EQ(urls.count(), 240);
    const URLFlags zero = urls.flags()[0];
    EXPECT_FALSE(zero.contains(URLFlags::isHTML));
    EXPECT_EQ(urls.statusCode()[0], 404);
    for (const URLFlags flag : {URLFlags::noindex, URLFlags::plainHTTP, URLFlags::external, URLFlags::rendered}) {
        EXPECT_TRUE(zero.contains(flag));
    }
    EXPECT_EQ(urls.securityHeaderFlags()[0], tessel::store::SecurityHeaderFlags::missingCSP);
    EXPECT_EQ(urls.newLinksFromRendering()[0], 3);
    EXPECT_EQ(urls.path(URLID{17}), "/seite-17");
    const std::pair<std::uint32_t, URLID> canonicals[] = {{0, URLID{0}}, {1, URLID::none}, {3, URLID{3}},
                                                          {7, URLID{6}}, {21, URLID{20}},  {22, URLID::none}};
    for (const auto& [row, expected] : canonicals) EXPECT_EQ(urls.canonical()[row], expected) << "row " << row;
}

TEST(UICheckOverview, APercentilePassesOnlyInsideTheTenMillisecondClassBelowIt) {
    struct Case {
        std::int64_t truth;
        std::int64_t reported;
        bool passes;
    };
    for (const Case& c : {Case{4403, 4400, true}, Case{4403, 4393, false}, Case{4400, 4400, true},
                          Case{4410, 4400, false}, Case{4409, 4400, true}, Case{4399, 4400, false}}) {
        const auto failure = UICheck::perzentilAbweichung(0.5, c.reported, c.truth);
        EXPECT_EQ(!failure.has_value(), c.passes) << c.truth << " reported as " << c.reported;
    }
    EXPECT_EQ(UICheck::perzentilAbweichung(0.9, 4393, 4403).value_or(""),
              "Übersicht: p90 gemeldet als 4393 ms, der wahre Wert ist 4403 ms — das liegt ausserhalb der "
              "Klassenbreite von 10 ms");

    std::vector<std::int64_t> times;
    for (std::int64_t n = 0; n < 240; ++n) times.push_back(37 * n);
    EXPECT_EQ(UICheck::wahresPerzentil(times, 0.5), 4403);
    EXPECT_EQ(UICheck::wahresPerzentil(times, 0.9), 7955);
    EXPECT_EQ(UICheck::wahresPerzentil(times, 0.0), 0);  // k is at least 1
    EXPECT_EQ(UICheck::wahresPerzentil({}, 0.5), -1);
}

TEST(UICheckOverview, WrongStatisticsAreNamedOneByOne) {
    const URLStore urls = UICheck::uebersichtsBestand();
    std::vector<std::int64_t> times;
    for (std::int64_t n = 239; n >= 0; --n) times.push_back(37 * n);  // any order
    struct Case {
        const char* name;
        std::function<void(OverviewStats&)> spoil;
        QStringList expected;
    };
    const Case cases[] = {
        {"p50 one class low", [](OverviewStats& s) { s.responseP50 -= 10; },
         list({"Übersicht: p50 gemeldet als 4390 ms, der wahre Wert ist 4403 ms — das liegt ausserhalb der "
               "Klassenbreite von 10 ms"})},
        {"two hosts", [](OverviewStats& s) { s.hostCount = 2; }, list({"Übersicht: 2 Hosts statt 1"})},
        {"clamped", [](OverviewStats& s) { s.responseClamped = 3; },
         list({"Übersicht: 3 Zeilen über der Messgrenze, obwohl der Prüfbestand unter 9 s bleibt"})},
        {"no bytes", [](OverviewStats& s) { s.totalBytes = 0; },
         list({"Übersicht: Ø Bytes ist 0, obwohl jede Zeile eine Länge hat"})},
        {"rendered links", [](OverviewStats& s) { s.newLinksFromRendering = 14; },
         list({"Übersicht: neue Links durch Rendering zählt 14 statt 15"})},
        // The funnel derives each loss from the counts, so only the subset test fires.
        {"indexable above HTML 200", [](OverviewStats& s) { s.indexable = 209; },
         list({"Übersicht: Trichterstufe Indexierbar zählt 209 und damit mehr als Status 200 mit 208 — sie ist keine "
               "Teilmenge"})},
    };
    for (const Case& c : cases) {
        OverviewStats stats = OverviewStats::compute(urls);
        c.spoil(stats);
        UICheck::Failures failures;
        loggedBy([&] { failures = UICheck::pruefeUebersichtswerte(urls, stats, times); });
        EXPECT_EQ(failures, c.expected) << c.name;
    }
}

TEST(UICheckOverview, JumpTargetsThatShowOtherRowsThanTheyNameAreCaught) {
    const URLStore urls = UICheck::uebersichtsBestand();
    OverviewStats stats = OverviewStats::compute(urls);
    stats.noindex = 13;
    stats.htmlCount = 221;  // the HTML stage now loses 19 and the next one 13
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] { failures = UICheck::pruefeSprungziele(urls, stats); });
    EXPECT_EQ(failures, list({
                            "Sprungziele: Der Klick auf HTML zeigt 20 Zeilen, danebensteht 19",
                            "Sprungziele: Der Klick auf Status 200 zeigt 12 Zeilen, danebensteht 13",
                            "Sprungziele: Die Kachel Auf noindex nennt 13, ihr Klick zeigt 12 Zeilen",
                        }));
    EXPECT_EQ(lines, list({"Sprungziele: 4 Trichterstufen und 4 Kacheln zeigen genau die Zeilen, die sie nennen"}));

    // An empty store has no funnel and so no stage with loss.
    const URLStore empty;
    failures = {};
    loggedBy([&] { failures = UICheck::pruefeSprungziele(empty, OverviewStats::compute(empty)); });
    EXPECT_EQ(failures, list({"Sprungziele: nur 0 Stufen mit Verlust im Prüfbestand — die Prüfung zeigt zu wenig"}));
}

TEST(UICheckOverview, FiltersAreWrittenAsCaseNameWithPayload) {
    const std::pair<Filter, const char*> cases[] = {
        {Filter::indexableHTML(), "indexableHTML"},
        {Filter::status(200, 299), "status(200...299)"},
        {Filter::depth(3), "depth(3)"},
        {Filter::slowerThan(1000), "slowerThan(1000)"},
        {Filter::indexabilityLoss(URLStore::IndexabilityLoss::canonicalisedElsewhere),
         "indexabilityLoss(canonicalisedElsewhere)"},
    };
    for (const auto& [filter, text] : cases) EXPECT_EQ(UICheck::filterText(filter), text);
}

TEST(UICheckOverview, OnlyTheExactValueOneStartsTheTimingRun) {
    for (const char* value : {"", " 1", "1 ", "true", "0", "01"}) {
        const QStringList lines =
            loggedBy([&] { EXPECT_EQ(UICheck::messeUebersichtWennVerlangt(std::string(value), 2000), QStringList()); });
        EXPECT_EQ(lines, QStringList()) << '"' << value << '"';
    }
    EXPECT_EQ(loggedBy([] { UICheck::messeUebersichtWennVerlangt(std::nullopt, 2000); }), QStringList());

    const QStringList lines = loggedBy([] { UICheck::messeUebersichtWennVerlangt(std::string("1"), 2000); });
    ASSERT_EQ(lines.size(), 1);
    const auto match =
        QRegularExpression("^Übersicht: compute über ([0-9]+) Zeilen in [0-9]+\\.[0-9] ms \\(Prüfsumme ([0-9]+)\\)$")
            .match(lines[0]);
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = 2000;
    const URLStore urls = tessel::fixtures::SyntheticCrawl::build(profile, 0x5EED5EED);
    EXPECT_GT(urls.count(), 2000);  // the store's rows, query variants included
    EXPECT_EQ(match.captured(1).toLongLong(), urls.count());
    const OverviewStats stats = OverviewStats::compute(urls);
    EXPECT_EQ(match.captured(2).toLongLong(), stats.htmlCount + stats.total + stats.indexable + stats.responseP50 +
                                                  static_cast<std::int64_t>(stats.depthHistogram.size()));
}

// With TESSEL_LARGE_TESTS=1 in the environment this prints the timing over a million records.
TEST(UICheckOverview, TheEnvironmentDecidesTheTimingRun) {
    const char* value = std::getenv("TESSEL_LARGE_TESTS");
    const bool asked = value != nullptr && std::string(value) == "1";
    const QStringList lines = loggedBy([] { EXPECT_EQ(UICheck::messeUebersichtWennVerlangt(), QStringList()); });
    ASSERT_EQ(lines.size(), asked ? 1 : 0);
    if (asked) {
        std::printf("%s\n", lines[0].toStdString().c_str());
        EXPECT_TRUE(lines[0].startsWith("Übersicht: compute über "));
    }
}

// ---- settings migration -------------------------------------------------------------------

TEST(UICheckSettings, SettingsWithoutTheNewKeyLoadWithTheirValuesAndTheDefault) {
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] { failures = UICheck::pruefeAlteEinstellungenBleibenErhalten(); });
    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(lines, list({"Alte Konfiguration ohne \"fetchesAssets\": geladen, 1 Pfad-Präfix(e) erhalten"}));
}

TEST(UICheckSettings, EachFaultyCodecEndsOrMarksTheCheckWithItsOwnFailure) {
    const UICheck::SettingsCodec real = UICheck::crawlSettingsCodec();
    struct Case {
        const char* name;
        std::function<void(UICheck::SettingsCodec&)> spoil;
        QStringList expected;
        bool summary;
    };
    const Case cases[] = {
        {"no object", [](auto& c) { c.encode = [](const CrawlSettings&) { return std::string("[1]"); }; },
         list({"Einstellungen liessen sich nicht kodieren"}), false},
        {"not JSON", [](auto& c) { c.encode = [](const CrawlSettings&) { return std::string("{"); }; },
         list({"Einstellungen liessen sich nicht kodieren"}), false},
        {"strict gives in", [](auto& c) { c.strict = [](const nlohmann::json&) { return CrawlSettings(); }; },
         list({"Der synthetisierte Decoder nimmt fehlende Schlüssel inzwischen hin — CrawlSettings.decoded(from:) "
               "ist damit überflüssig geworden und sollte weg"}),
         false},
        {"tolerant throws",
         [](auto& c) { c.tolerant = [](std::string_view) -> CrawlSettings { throw std::runtime_error("x"); }; },
         list({"Eine Konfiguration ohne den Schlüssel fetchesAssets liess sich nicht laden — jede gespeicherte "
               "Einstellung ginge verloren"}),
         false},
        {"tolerant forgets", [](auto& c) { c.tolerant = [](std::string_view) { return CrawlSettings(); }; },
         list({"Beim Laden ohne den neuen Schlüssel sind bestehende Einstellungen verlorengegangen"}), true},
        {"tolerant flips the default",
         [real](auto& c) {
             c.tolerant = [real](std::string_view bytes) {
                 CrawlSettings settings = real.tolerant(bytes);
                 settings.fetchesAssets = !settings.fetchesAssets;
                 return settings;
             };
         },
         list({"Der fehlende Schlüssel hat nicht seine Vorgabe bekommen"}), true},
    };
    for (const Case& c : cases) {
        UICheck::SettingsCodec codec = real;
        c.spoil(codec);
        UICheck::Failures failures;
        const QStringList lines = loggedBy([&] { failures = UICheck::pruefeAlteEinstellungenBleibenErhalten(codec); });
        EXPECT_EQ(failures, c.expected) << c.name;
        EXPECT_EQ(lines.size(), c.summary ? 1 : 0) << c.name;
    }
}

// ---- findings -----------------------------------------------------------------------------

TEST(UICheckFindings, TheBadgeCountsRulesAndProblemLinesOnly) {
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] { failures = UICheck::pruefeBefundzaehler(); });
    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(lines, list({"Befundzähler: 23 aus 3 Regeln und 20 Befundzeilen, 55 Beobachtungen zählen nicht mit"}));
}

TEST(UICheckFindings, ACounterThatCountsObservationsIsCaught) {
    const auto everything = [](const std::vector<InspectorFindings::RuleMatch>& rules,
                               const std::vector<InspectorFindings::DetailGroup>& groups) {
        auto count = static_cast<std::int64_t>(rules.size());
        for (const auto& group : groups) count += static_cast<std::int64_t>(group.lines.size());
        return count;
    };
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] { failures = UICheck::pruefeBefundzaehler(everything); });
    EXPECT_EQ(failures, list({"Befundzähler: 78 statt 23 — zählen die Beobachtungen mit?",
                              "Befundzähler ohne Befunde: 55 statt 0"}));
    EXPECT_EQ(lines, list({"Befundzähler: 78 aus 3 Regeln und 20 Befundzeilen, 55 Beobachtungen zählen nicht mit"}));
}

TEST(UICheckFindings, EqualLinesFoldIntoTheirFirstOccurrence) {
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] { failures = UICheck::pruefeBefundzusammenfassung(); });
    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(lines, list({"Zusammenfassung: 5 Zeilen zu 3, Summe der Vorkommen 5"}));
}

TEST(UICheckFindings, AFoldingThatOnlyJoinsNeighboursIsCaught) {
    // Folds a line into the one directly before it only: the lines at 1, 3 and 5 stay apart.
    const auto neighbours = [](const std::vector<InspectorFindings::DetailGroup::Line>& lines) {
        std::vector<InspectorFindings::AggregatedLine> out;
        for (const auto& line : lines) {
            if (!out.empty() && out.back().line.text == line.text) {
                ++out.back().occurrences;
            } else {
                out.push_back({line, 1});
            }
        }
        return out;
    };
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] { failures = UICheck::pruefeBefundzusammenfassung(neighbours); });
    EXPECT_EQ(failures, list({
                            "Zusammenfassung: 5 Zeilen statt 3 — werden verschiedene Befunde derselben Datei "
                            "verschmolzen?",
                            "Zusammenfassung zählt falsch: 1 statt 3",
                            "Zusammenfassung ändert die Reihenfolge des ersten Auftretens",
                        }));
    EXPECT_EQ(lines, list({"Zusammenfassung: 5 Zeilen zu 5, Summe der Vorkommen 5"}));

    const auto nothing = [](const auto&) { return std::vector<InspectorFindings::AggregatedLine>(); };
    loggedBy([&] { failures = UICheck::pruefeBefundzusammenfassung(nothing); });
    EXPECT_TRUE(failures.contains("Zusammenfassung zählt falsch: -1 statt 3"));
    EXPECT_TRUE(failures.contains("Kurzform der Datei: nil statt logo.png"));
}

// ---- crawl log ----------------------------------------------------------------------------

TEST(UICheckCrawlLog, TheLogClassifiesItsLinesAndKeepsTheNewestThousand) {
    const UICheck::CrawlLogSubject model = UICheck::crawlLogModel();
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] { failures = UICheck::pruefeCrawlLog(model); });
    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(lines, list({"Crawl-Log: 7 Problemfälle, Puffer 1000/1000, Scroll-Folge OK"}));
    const std::vector<std::int64_t> kept = model.keptIDs();
    ASSERT_EQ(kept.size(), 1000U);
    EXPECT_EQ(kept.front(), 50);
    EXPECT_EQ(kept.back(), 1049);
}

TEST(UICheckCrawlLog, ALogPastItsCapAndAWrongClassAreCaught) {
    // Keeps one line more than allowed and never sees slowness.
    auto ids = std::make_shared<std::vector<std::int64_t>>();
    auto next = std::make_shared<std::int64_t>(0);
    const UICheck::CrawlLogSubject loose{
        .classify =
            [](const tessel::engine::CrawlLogEntry& entry) {
                return entry.responseTimeMS > 0 ? CrawlLogModel::Problem::none() : CrawlLogModel::problem(entry);
            },
        .append =
            [ids, next](tessel::engine::CrawlLogEntry) {
                ids->push_back((*next)++);
                if (ids->size() > 1001) ids->erase(ids->begin());
            },
        .keptIDs = [ids] { return *ids; },
        .problemCount = [] { return 0; },
    };
    UICheck::Failures failures;
    const QStringList lines = loggedBy([&] { failures = UICheck::pruefeCrawlLog(loose); });
    EXPECT_EQ(failures, list({"Log-Probleme für /langsam: erwartet slow(500), erhalten none",
                              "Log: Puffer wuchs auf 1001 statt auf höchstens 1000"}));
    EXPECT_EQ(lines, list({"Crawl-Log: 7 Problemfälle, Puffer 1001/1000, Scroll-Folge OK"}));
}

TEST(UICheckCrawlLog, ProblemsAreWrittenAsCaseNameWithPayload) {
    using Problem = CrawlLogModel::Problem;
    const std::pair<Problem, const char*> cases[] = {
        {Problem::none(), "none"},           {Problem::status(404), "status(404)"},
        {Problem::slow(500), "slow(500)"},   {Problem::large(5'000'000), "large(5000000)"},
        {Problem::timeout(), "timeout"},     {Problem::connectionFailed(), "connectionFailed"},
        {Problem::cancelled(), "cancelled"},
    };
    for (const auto& [problem, text] : cases) EXPECT_EQ(UICheck::problemText(problem), text);
}

}  // namespace
