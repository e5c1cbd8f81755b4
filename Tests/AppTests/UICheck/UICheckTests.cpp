// The user-interface check: the runner's order and verdict, the texts of geometry values, and
// each check against the real component and against faulty doubles that it must catch. Lines
// the checks write are read back from standard error.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPen>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <DataGrid/TesselTableView.h>
#include <TesselStore/RowIndex.h>
#include <DataGrid/URLTableController.h>
#include <LinkMap/LinkMapCache.h>
#include <MapView/Kartenausschnitt.h>
#include <UICheck/UICheck.h>

namespace pelmora {
namespace {

using Failures = UICheck::Failures;

// The lines written to standard error while `action` runs.
template <class Action>
QStringList linesOf(Action&& action) {
    ::testing::internal::CaptureStderr();
    action();
    const QString text = QString::fromStdString(::testing::internal::GetCapturedStderr());
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sanitizer and platform notes are not the check's lines.
    lines.removeIf([](const QString& line) {
        return line.startsWith(QLatin1Char('-')) || line.contains("Suppressions") ||
               line.contains("count      bytes") || line.contains("libfontconfig");
    });
    return lines;
}

// ---- the runner ----

UICheck::Check logging(const QString& line, Failures failures) {
    return [line, failures](const UICheck::Done& done) {
        UICheck::log(line);
        done(failures);
    };
}

// Ends on a later turn of the event loop, as the checks that await a load do.
UICheck::Check later(const QString& line, Failures failures) {
    return [line, failures](const UICheck::Done& done) {
        QTimer::singleShot(0, [line, failures, done] {
            UICheck::log(line);
            done(failures);
        });
    };
}

struct RunResult {
    QStringList lines;
    std::optional<int> status;
};

RunResult runToEnd(std::vector<UICheck::Check> checks) {
    RunResult result;
    result.lines = linesOf([&] {
        UICheck::runChecks(std::move(checks), [&](int status) { result.status = status; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.status.has_value(); }));
    });
    return result;
}

TEST(UICheckRunner, FailuresFollowEverySummaryLineInCheckOrderAndEndWithStatusOne) {
    const RunResult run = runToEnd({
        logging("Eins", {}),
        later("Zwei", {"zwei ging schief"}),
        logging("Drei", {}),
        logging("Vier", {"vier ging schief"}),
        later("Fünf", {}),
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, QStringList({"Eins", "Zwei", "Drei", "Vier", "Fünf", "FEHLGESCHLAGEN: zwei ging schief",
                                      "FEHLGESCHLAGEN: vier ging schief"}));
}

TEST(UICheckRunner, ARunWithoutFailuresEndsWithOKAndStatusZero) {
    const RunResult run = runToEnd({logging("Eins", {}), later("Zwei", {})});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, QStringList({"Eins", "Zwei", "OK"}));
}

TEST(UICheckRunner, ACheckReportingTwiceCountsOnce) {
    const RunResult run = runToEnd({
        [](const UICheck::Done& done) {
            done({"einmal"});
            done({"zweimal"});
        },
        logging("Danach", {}),
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, QStringList({"Danach", "FEHLGESCHLAGEN: einmal"}));
}

TEST(UICheckRunner, TheModeRunsSixteenChecks) { EXPECT_EQ(UICheck::checks().size(), 16u); }

// ---- texts ----

TEST(UICheckTexts, GeometryValuesReadBackExactlyWithAtLeastOneDecimal) {
    EXPECT_EQ(UICheck::punktText({106, 46}), "(106.0, 46.0)");
    EXPECT_EQ(UICheck::zahlText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(UICheck::rechteckText({0, 0, 800, 500}), "(0.0, 0.0, 800.0, 500.0)");
    const std::vector<std::pair<double, QString>> numbers{{8.0, "8.0"},    {-0.5, "-0.5"},      {0.0, "0.0"},
                                                          {1e21, "1e+21"}, {2.5e-7, "2.5e-07"}, {INFINITY, "inf"}};
    for (const auto& [number, text] : numbers) EXPECT_EQ(UICheck::zahlText(number), text) << text.toStdString();
}

// ---- Quick Look ----

TEST(UICheckQuickLook, TheRealTablePassesAndNamesTenCases) {
    Failures failures;
    const QStringList lines = linesOf([&] { failures = UICheck::pruefeQuickLookEndungen(); });
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(lines, QStringList({"Quick Look: 10 Content-Types richtig zugeordnet"}));
}

TEST(UICheckQuickLook, AnAnswerThatKeepsParametersFailsAndTheSummaryStillNamesTen) {
    // A double that neither drops parameters nor knows the missing type.
    const UICheck::Endung naiv = [](const std::optional<std::string>& type) -> std::string {
        if (!type) return "";
        return *type == "text/html; charset=utf-8" ? "txt" : QuickLookController::endung(type);
    };
    Failures failures;
    const QStringList lines = linesOf([&] { failures = UICheck::pruefeQuickLookEndungen(naiv); });
    EXPECT_EQ(failures, QStringList({"Quick Look: text/html; charset=utf-8 -> .txt statt .html",
                                     "Quick Look: (nil) -> . statt .txt"}));
    EXPECT_EQ(lines, QStringList({"Quick Look: 10 Content-Types richtig zugeordnet"}));
}

// ---- columns ----

TEST(UICheckColumns, TheGridPassesWithItsCounts) {
    Failures failures;
    const QStringList lines = linesOf([&] { failures = UICheck::pruefeSpalten(); });
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(lines, QStringList({"Spalten: 52 gesamt, 51 voreingestellt sichtbar, 8 sortierbar"}));
}

TEST(UICheckColumns, TheCheckUsesTheRuleTheNewTableFollows) {
    URLTableController controller(std::make_shared<tessel::store::URLStore>(), {});
    std::unique_ptr<TesselTableView> table(URLTableController::makeTableView(controller));
    const std::vector<UICheck::Spalte> spalten = UICheck::gridSpalten();
    ASSERT_EQ(spalten.size(), 52u);
    for (std::size_t i = 0; i < spalten.size(); ++i) {
        EXPECT_EQ(spalten[i].sichtbar, !table->isColumnHidden(static_cast<int>(i))) << spalten[i].kennung;
    }
}

TEST(UICheckColumns, FaultyGridsAreNamed) {
    struct Case {
        const char* name;
        std::function<void(std::vector<UICheck::Spalte>&)> change;
        QString failure;
    };
    const std::vector<Case> cases{
        {"three sortable columns lost",
         [](auto& spalten) {
             int lost = 0;
             for (auto& spalte : spalten) {
                 if (spalte.sortierbar && lost < 3) spalte.sortierbar = false, ++lost;
             }
         },
         "Spalten: nur 5 sortierbare — das ist weniger als die Grunddaten brauchen"},
        {"every column visible",
         [](auto& spalten) {
             for (auto& spalte : spalten) spalte.sichtbar = true;
         },
         "Spalten: die Vorauswahl ist leer oder vollständig (52 von 52)"},
        {"no column visible",
         [](auto& spalten) {
             for (auto& spalte : spalten) spalte.sichtbar = false;
         },
         "Spalten: die Vorauswahl ist leer oder vollständig (0 von 52)"},
        {"a shared identifier", [](auto& spalten) { spalten[7].kennung = spalten[3].kennung; },
         "Spalten: zwei Spalten teilen sich eine Kennung — die Autosave-Daten von Qt hängen daran"},
    };
    for (const Case& c : cases) {
        std::vector<UICheck::Spalte> spalten = UICheck::gridSpalten();
        c.change(spalten);
        Failures failures;
        linesOf([&] { failures = UICheck::pruefeSpalten(spalten); });
        EXPECT_EQ(failures, QStringList{c.failure}) << c.name;
    }
}

// ---- value widths ----

UICheck::Breite widths(std::map<QString, double> table) {
    return [table](const QString&, const QString& wert, const QString&) { return table.at(wert); };
}

TEST(UICheckWidths, ComparesWidestAndNarrowestStrictlyWithHalfAPointAllowed) {
    struct Case {
        std::map<QString, double> widths;
        QStringList werte;
        Failures failures;
        QString summary;
    };
    const std::vector<Case> cases{
        {{{"a", 10.0}, {"b", 10.5}}, {"a", "b"}, {}, "X: 2 Fassungen, alle 10.5 pt breit (Platzhalter \"ph\")"},
        {{{"a", 10.0}, {"b", 10.51}},
         {"a", "b"},
         {"X: \"b\" ist 10.5 pt breit, \"a\" nur 10.0 pt — die Anzeige hängt am Inhalt und verschiebt beim Wechsel "
          "alles "
          "links davon"},
         "X: 2 Fassungen, alle 10.5 pt breit (Platzhalter \"ph\")"},
        // Among equal widths the earlier value is named.
        {{{"a", 10.0}, {"b", 12.0}, {"c", 12.0}, {"d", 10.0}},
         {"a", "b", "c", "d"},
         {"X: \"b\" ist 12.0 pt breit, \"a\" nur 10.0 pt — die Anzeige hängt am Inhalt und verschiebt beim Wechsel "
          "alles "
          "links davon"},
         "X: 4 Fassungen, alle 12.0 pt breit (Platzhalter \"ph\")"},
    };
    for (const Case& c : cases) {
        Failures failures;
        const QStringList lines =
            linesOf([&] { failures = UICheck::pruefeGleicheBreite("X", c.werte, "ph", widths(c.widths)); });
        EXPECT_EQ(failures, c.failures);
        EXPECT_EQ(lines, QStringList{c.summary});
    }
}

TEST(UICheckWidths, NoValuesIsOneFailureAndNothingMeasured) {
    bool measured = false;
    const UICheck::Breite messen = [&](const QString&, const QString&, const QString&) {
        measured = true;
        return 1.0;
    };
    Failures failures;
    const QStringList lines = linesOf([&] { failures = UICheck::pruefeGleicheBreite("RAM", {}, "1024 MB", messen); });
    EXPECT_EQ(failures, QStringList({"RAM: keine Werte zu prüfen"}));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(measured);
}

TEST(UICheckWidths, TheLargestAndSmallestRamTextsTakeTheSameWidth) {
    Failures failures;
    linesOf([&] { failures = UICheck::pruefeGleicheBreite("RAM", {"1024 GB", "0 B"}, "1024 MB"); });
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_LE(std::abs(UICheck::lastwertBreite("RAM", "1024 GB", "1024 MB") -
                       UICheck::lastwertBreite("RAM", "0 B", "1024 MB")),
              0.5);
}

TEST(UICheckWidths, TheLoadIndicatorsTextsAndTheirSummaries) {
    const QStringList ram = UICheck::ramTexte();
    EXPECT_EQ(ram.size(), 36);
    EXPECT_TRUE(std::is_sorted(ram.begin(), ram.end()));
    for (const char* text : {"0 B", "1023 B", "1.00 KB", "1024 GB"}) EXPECT_TRUE(ram.contains(text)) << text;
    EXPECT_EQ(UICheck::cpuTexte(),
              QStringList({"0 %", "4 %", "9 %", "10 %", "42 %", "99 %", "100 %", "255 %", "800 %", "999 %", "–"}));

    Failures failures;
    const QStringList lines = linesOf([&] { failures = UICheck::pruefeLastanzeige(); });
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("RAM: 36 Fassungen, alle ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" pt breit (Platzhalter \"1024 MB\")"));
    EXPECT_TRUE(lines[1].startsWith("CPU: 11 Fassungen, alle ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" pt breit (Platzhalter \"888 %\")"));
}

TEST(UICheckWidths, AContentBoundDisplayFailsTheRamCheck) {
    // Width by character count, as a display without a reserved width would measure.
    const UICheck::Breite naiv = [](const QString&, const QString& wert, const QString&) { return 7.0 * wert.size(); };
    Failures failures;
    linesOf([&] { failures = UICheck::pruefeLastanzeige(naiv); });
    ASSERT_EQ(failures.size(), 2);
    EXPECT_TRUE(failures[0].startsWith("RAM: \"1.00 GB\" ist 49.0 pt breit, \"0 B\" nur 21.0 pt — "))
        << failures[0].toStdString();
    EXPECT_TRUE(failures[1].startsWith("CPU: \"100 %\" ist 35.0 pt breit, \"–\" nur 7.0 pt — "))
        << failures[1].toStdString();
}

// ---- treemap ----

TEST(UICheckTreemap, TheRealLayoutPasses) {
    Failures failures;
    const QStringList lines = linesOf([&] { failures = UICheck::pruefeTreemap(); });
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(lines, QStringList({"Treemap: 13 Kacheln, Flächen stimmen, keine Überlappung"}));
}

TEST(UICheckTreemap, ATileThreePercentSmallIsReportedAndTheSummaryStillWritten) {
    const UICheck::Treemap schrumpft = [](const std::vector<TreemapLayout::Item>& items, TreemapLayout::Rect rect) {
        std::vector<TreemapLayout::Placed> tiles = TreemapLayout::layout(items, rect);
        for (auto& tile : tiles) {
            if (tiles.size() == 13 && tile.id == 3) tile.rect.width *= 0.97;
        }
        return tiles;
    };
    Failures failures;
    const QStringList lines = linesOf([&] { failures = UICheck::pruefeTreemap(schrumpft); });
    ASSERT_EQ(failures.size(), 1) << failures.join('\n').toStdString();
    EXPECT_TRUE(failures[0].startsWith("Treemap: Kachel 3 hat ")) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].endsWith(" statt 20101 Fläche (3.0 % daneben)")) << failures[0].toStdString();
    EXPECT_EQ(lines, QStringList({"Treemap: 13 Kacheln, Flächen stimmen, keine Überlappung"}));
}

TEST(UICheckTreemap, FaultyLayoutsAreNamed) {
    using Placed = std::vector<TreemapLayout::Placed>;
    struct Case {
        const char* name;
        UICheck::Treemap layout;
        QString failure;
    };
    const auto real = [](const std::vector<TreemapLayout::Item>& items, TreemapLayout::Rect rect) {
        return TreemapLayout::layout(items, rect);
    };
    const std::vector<Case> cases{
        {"drops the smallest item",
         [real](const auto& items, auto rect) {
             Placed tiles = real(items, rect);
             if (tiles.size() == 13) tiles.pop_back();
             return tiles;
         },
         "Treemap: 12 Kacheln für 13 Elemente"},
        {"keeps zero and negative values",
         [real](const auto& items, auto rect) {
             Placed tiles = real(items, rect);
             if (items.size() == 3 && !tiles.empty())
                 tiles.push_back({1, {0, 0, 0, 0}}), tiles.push_back({2, {0, 0, 0, 0}});
             return tiles;
         },
         "Treemap: Werte <= 0 werden nicht ausgelassen: [0, 1, 2]"},
        {"tiles a frame without area",
         [real](const auto& items, auto rect) {
             return rect.width == 0 ? Placed{{0, {0, 0, 0, 0}}} : real(items, rect);
         },
         "Treemap: ein Rahmen ohne Fläche liefert Kacheln"},
        {"a single item inset by a point",
         [real](const auto& items, auto rect) {
             Placed tiles = real(items, rect);
             if (tiles.size() == 1 && items.size() == 1) tiles.front().rect = {1, 1, 798, 498};
             return tiles;
         },
         "Treemap: ein einzelnes Element füllt den Rahmen nicht"},
    };
    for (const Case& c : cases) {
        Failures failures;
        linesOf([&] { failures = UICheck::pruefeTreemap(c.layout); });
        EXPECT_EQ(failures, QStringList{c.failure}) << c.name;
    }
}

TEST(UICheckTreemap, OverlapAndTilesOutsideAreNamedWithTheirRectangles) {
    const std::vector<TreemapLayout::Placed> real = TreemapLayout::layout({{0, 5000},
                                                                           {1, 1200},
                                                                           {2, 900},
                                                                           {3, 400},
                                                                           {4, 220},
                                                                           {5, 120},
                                                                           {6, 60},
                                                                           {7, 30},
                                                                           {8, 15},
                                                                           {9, 8},
                                                                           {10, 4},
                                                                           {11, 2},
                                                                           {12, 1}},
                                                                          {0, 0, 800, 500});
    ASSERT_EQ(real.size(), 13u);
    ASSERT_EQ(real[1].id, 1);
    ASSERT_EQ(real[2].id, 2);
    // Tile 1 a point further down, over tile 2 or out of the frame; tile 2 swapped with it.
    TreemapLayout::Rect moved = real[1].rect;
    moved.y += 1;
    const UICheck::Treemap schief = [&](const std::vector<TreemapLayout::Item>& items, TreemapLayout::Rect rect) {
        std::vector<TreemapLayout::Placed> tiles = TreemapLayout::layout(items, rect);
        if (tiles.size() == 13) tiles[1].rect = moved;
        return tiles;
    };
    Failures failures;
    linesOf([&] { failures = UICheck::pruefeTreemap(schief); });
    const QRectF r(moved.x, moved.y, moved.width, moved.height);
    const bool outside = r.bottom() > 500.01;
    EXPECT_EQ(outside, failures.contains("Treemap: Kachel 1 liegt ausserhalb: " + UICheck::rechteckText(r)))
        << failures.join('\n').toStdString();
    const bool overlaps = std::any_of(failures.begin(), failures.end(), [](const QString& f) {
        return f.startsWith("Treemap: 1 und ") && f.contains(" überlappen sich um (");
    });
    EXPECT_TRUE(outside || overlaps) << failures.join('\n').toStdString();
}

TEST(UICheckTreemap, TwoTilesOnTheSameSpotOverlapByTheirWholeRectangle) {
    const UICheck::Treemap doppelt = [](const std::vector<TreemapLayout::Item>& items, TreemapLayout::Rect rect) {
        std::vector<TreemapLayout::Placed> tiles = TreemapLayout::layout(items, rect);
        if (tiles.size() == 13) tiles[12].rect = tiles[11].rect = {100, 100, 10, 10};
        return tiles;
    };
    Failures failures;
    linesOf([&] { failures = UICheck::pruefeTreemap(doppelt); });
    EXPECT_TRUE(failures.contains("Treemap: 11 und 12 überlappen sich um (100.0, 100.0, 10.0, 10.0)"))
        << failures.join('\n').toStdString();
}

// ---- map excerpt ----

std::vector<QPointF> aufDemSchirm(std::span<const QPointF> relative, const QRectF& rahmen, double zoom,
                                  QPointF versatz) {
    std::vector<QPointF> points = Kartenausschnitt::eingepasst(relative, rahmen, 46);
    for (QPointF& p : points) p = rahmen.center() + (p - rahmen.center()) * zoom + versatz;
    return points;
}

// The pan clamp of a zoomable map, with or without the margin it adds.
std::function<QPointF(QPointF, double, const QRectF&)> clamp(double addedMargin) {
    return [addedMargin](QPointF v, double zoom, const QRectF& rahmen) {
        const QRectF a = rahmen.adjusted(46, 46, -46, -46);
        if (!(a.width() > 1 && a.height() > 1)) return QPointF();
        const double s = zoom * std::min(a.width(), a.height());
        const double lx = std::max(0.0, (s - rahmen.width()) / 2) + addedMargin;
        const double ly = std::max(0.0, (s - rahmen.height()) / 2) + addedMargin;
        return QPointF(std::clamp(v.x(), -lx, lx), std::clamp(v.y(), -ly, ly));
    };
}

UICheck::Kartenbedienung bedienung(double addedMargin) {
    UICheck::Kartenbedienung made = UICheck::kartenbedienung();
    made.bildschirm = aufDemSchirm;
    made.begrenzt = clamp(addedMargin);
    return made;
}

TEST(UICheckMapExcerpt, TheLinkMapViewsRulesAndAZoomAboutTheCentreWithAClampedPanPass) {
    for (const UICheck::Kartenbedienung& rules : {UICheck::kartenbedienung(), bedienung(46)}) {
        Failures failures;
        const QStringList lines = linesOf([&] { failures = UICheck::pruefeKartenausschnitt(rules); });
        EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
        EXPECT_EQ(lines, QStringList({"Kartenausschnitt: Mitte bleibt liegen, Abstände verdoppeln sich bei Zoom 2, "
                                      "nichts lässt sich wegschieben"}));
    }
}

TEST(UICheckMapExcerpt, APanClampWithoutItsMarginFailsOnlyAtZoomEight) {
    Failures failures;
    const QStringList lines = linesOf([&] { failures = UICheck::pruefeKartenausschnitt(bedienung(0)); });
    EXPECT_EQ(failures, QStringList({"Ausschnitt: bei Zoom 8.0 lässt sich die ganze Karte aus dem Kasten schieben"}));
    EXPECT_TRUE(lines.isEmpty());
}

TEST(UICheckMapExcerpt, ZoomAboutTheCornerMovesTheCentreAndKeepsDistancesOff) {
    UICheck::Kartenbedienung ecke = bedienung(46);
    ecke.bildschirm = [](std::span<const QPointF> relative, const QRectF& rahmen, double zoom, QPointF versatz) {
        std::vector<QPointF> points = Kartenausschnitt::eingepasst(relative, rahmen, 46);
        for (QPointF& p : points) p = p * zoom + versatz;
        return points;
    };
    Failures failures;
    linesOf([&] { failures = UICheck::pruefeKartenausschnitt(ecke); });
    EXPECT_TRUE(failures.contains("Ausschnitt: die Mitte wandert beim Zoomen von (210.0, 150.0) nach (420.0, 300.0)"))
        << failures.join('\n').toStdString();
}

TEST(UICheckMapExcerpt, AFitThatLosesPointsEndsTheCheck) {
    UICheck::Kartenbedienung kurz = bedienung(46);
    kurz.einpassen = [](std::span<const QPointF>, const QRectF&, double) { return std::vector<QPointF>{{1, 1}}; };
    Failures failures;
    linesOf([&] { failures = UICheck::pruefeKartenausschnitt(kurz); });
    EXPECT_EQ(failures, QStringList({"Ausschnitt: die Einpassung liefert 1 statt 5 Punkte"}));

    UICheck::Kartenbedienung leer = bedienung(46);
    leer.bildschirm = [](std::span<const QPointF>, const QRectF&, double, QPointF) { return std::vector<QPointF>{}; };
    linesOf([&] { failures = UICheck::pruefeKartenausschnitt(leer); });
    EXPECT_EQ(failures, QStringList({"Ausschnitt: die Karte zeigt 0 statt 5 Punkte"}));
}

TEST(UICheckMapExcerpt, MeanDistanceOfPairs) {
    const std::vector<QPointF> points{{0, 0}, {3, 4}, {6, 8}};
    const std::vector<std::pair<int, int>> pairs{{0, 1}, {0, 2}};
    EXPECT_DOUBLE_EQ(UICheck::mittlererAbstand(pairs, points), 7.5);
    EXPECT_EQ(UICheck::mittlererAbstand({}, points), 0.0);
}

// ---- link-map layout ----

TEST(UICheckLinkMapLayout, TheRealLayoutPassesWithItsDistances) {
    Failures failures;
    const QStringList lines = linesOf([&] { failures = UICheck::pruefeVerlinkungskarte(); });
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        QRegularExpression("^Verlinkungskarte: 10 Knoten, innerhalb \\d+ px, dazwischen \\d+ px, deterministisch$")
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
}

TEST(UICheckLinkMapLayout, FaultyLayoutsAreNamed) {
    const auto real = [](std::int64_t n, std::span<const ForceLayout::Link> links, const QRectF& rect,
                         const ForceLayout::Options& options) { return ForceLayout::compute(n, links, rect, options); };
    struct Case {
        const char* name;
        UICheck::Kraftlayout layout;
        QStringList failures;
    };
    int run = 0;
    const std::vector<Case> cases{
        {"a layout that drifts from run to run",
         [&run, real](auto n, auto links, const auto& rect, const auto& options) {
             std::vector<QPointF> points = real(n, links, rect, options);
             if (n == 10 && !points.empty()) points[9].rx() += 1e-9 * ++run;
             return points;
         },
         {"Karte: zwei Läufe liefern verschiedene Anordnungen"}},
        {"a layout that ignores its links",
         [real](auto n, auto, const auto& rect, const auto& options) { return real(n, {}, rect, options); },
         {}},  // judged below: only the distance expectation may fail
        {"a layout that places a single node in the corner",
         [real](auto n, auto links, const auto& rect, const auto& options) {
             return n == 1 && !rect.isEmpty() ? std::vector<QPointF>{rect.topLeft()} : real(n, links, rect, options);
         },
         {"Karte: ein einzelner Knoten steht nicht in der Mitte"}},
        {"a layout that drops nodes named by links into the void",
         [real](auto n, auto links, const auto& rect, const auto& options) {
             for (const auto& link : links) {
                 if (link.b >= n) return std::vector<QPointF>{};
             }
             return real(n, links, rect, options);
         },
         {"Karte: eine Kante ins Leere kostet Knoten"}},
        {"a layout on the edge of the frame",
         [real](auto n, auto links, const auto& rect, const auto& options) {
             std::vector<QPointF> points = real(n, links, rect, options);
             if (n == 10) points[2] = QPointF(640.5, 10), points[3] = points[4];
             return points;
         },
         {"Karte: Knoten 2 liegt ausserhalb des Rahmens: (640.5, 10.0)", "Karte: Knoten 3 und 4 liegen aufeinander"}},
    };
    for (const Case& c : cases) {
        Failures failures;
        linesOf([&] { failures = UICheck::pruefeVerlinkungskarte(c.layout); });
        if (std::string(c.name) == "a layout that ignores its links") {
            ASSERT_EQ(failures.size(), 1) << failures.join('\n').toStdString();
            EXPECT_TRUE(failures[0].startsWith("Karte: verbundene Knoten liegen nicht näher beieinander (innerhalb "))
                << failures[0].toStdString();
        } else {
            EXPECT_EQ(failures, c.failures) << c.name;
        }
    }
}

TEST(UICheckLinkMapLayout, TooFewPositionsEndTheCheck) {
    Failures failures;
    linesOf([&] {
        failures = UICheck::pruefeVerlinkungskarte(
            [](auto, auto, const auto&, const auto&) { return std::vector<QPointF>(9); });
    });
    EXPECT_EQ(failures, QStringList({"Karte: 9 Positionen für 10 Knoten"}));
}

TEST(UICheckLinkMapLayout, TheSyntheticCrawlGivesALinkedMapWithLabels) {
    const UICheck::Pruefbestand bestand = UICheck::pruefbestand();
    const auto map =
        tessel::store::LinkMap::build(*bestand.store, tessel::store::RowIndex::identityUpTo(bestand.store->count()),
                                      *bestand.graph, {tessel::store::LinkMap::Grouping::sections(1), 40});
    EXPECT_GT(map.nodes.size(), 1u);
    EXPECT_FALSE(map.edges.empty());
    for (const auto& node : map.nodes) EXPECT_FALSE(node.label.empty());
}

// ---- depth chart ----

TEST(UICheckDepthChart, TheRealChartDrawsItsBars) {
    Failures failures;
    const QStringList lines = linesOf([&] { failures = UICheck::pruefeTiefendiagrammZeichnet(); });
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Tiefendiagramm: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" von 18000 Pixeln der unteren Hälfte gefärbt — die Balken werden gezeichnet"));
}

TEST(UICheckDepthChart, AChartThatDrawsNothingIsCaught) {
    Failures failures;
    const QStringList lines =
        linesOf([&] { failures = UICheck::pruefeTiefendiagrammZeichnet([] { return std::make_unique<QWidget>(); }); });
    EXPECT_EQ(failures,
              QStringList({"Tiefendiagramm: nur 0 von 18000 geprüften Pixeln sind gefärbt — die Balken fehlen, "
                           "wie schon einmal bei der numerischen X-Achse"}));
    EXPECT_TRUE(lines.isEmpty());
}

TEST(UICheckDepthChart, NoBitmapMeansTheRunCannotTell) {
    Failures failures;
    linesOf([&] { failures = UICheck::pruefeTiefendiagrammZeichnet([] { return std::unique_ptr<QWidget>(); }); });
    EXPECT_EQ(failures, QStringList({"Tiefendiagramm: kein Bitmap-Kontext — der Lauf kann nichts sagen"}));
}

// A view that fills its upper or lower half black.
class HalfFilled : public QWidget {
public:
    explicit HalfFilled(bool lower) : lower_(lower) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int half = height() / 2;
        painter.fillRect(QRect(0, lower_ ? half : 0, width(), half), Qt::black);
    }

private:
    bool lower_;
};

TEST(UICheckDepthChart, OnlyTheLowerHalfIsSampled) {
    const QImage upper = UICheck::zeichne(std::make_unique<HalfFilled>(false), {480, 150});
    const QImage lower = UICheck::zeichne(std::make_unique<HalfFilled>(true), {480, 150});
    EXPECT_EQ(UICheck::zaehle(upper, 75, 1), (UICheck::Pixelzahl{0, 18000}));
    EXPECT_EQ(UICheck::zaehle(lower, 75, 1), (UICheck::Pixelzahl{18000, 18000}));
    // Every second row: rows 76 to 148 of the lower half.
    EXPECT_EQ(UICheck::zaehle(lower, 0, 2), (UICheck::Pixelzahl{37 * 240, 75 * 240}));
}

// ---- link-map drawing ----

// A stand-in for the link map's view: its nodes as discs at the fitted positions and, if asked,
// its edges as lines.
class MapDouble : public QWidget {
public:
    MapDouble(const tessel::store::LinkMap& map, std::vector<QPointF> relative, bool lines)
        : map_(map),
          relative_(std::move(relative)),
          lines_(lines) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const std::vector<QPointF> points = Kartenausschnitt::eingepasst(relative_, QRectF(rect()), 46);
        if (points.size() != map_.nodes.size()) return;
        if (lines_) {
            painter.setPen(QPen(Qt::darkGray, 3));
            for (const auto& edge : map_.edges) {
                painter.drawLine(points[static_cast<std::size_t>(edge.source)],
                                 points[static_cast<std::size_t>(edge.target)]);
            }
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::darkGreen);
        for (const QPointF& point : points) painter.drawEllipse(point, 10, 10);
    }

private:
    tessel::store::LinkMap map_;
    std::vector<QPointF> relative_;
    bool lines_;
};

UICheck::Kartenansicht mapDouble(bool lines) {
    return [lines](const tessel::store::LinkMap& map, const std::vector<QPointF>& relative) {
        return std::make_unique<MapDouble>(map, relative, lines);
    };
}

TEST(UICheckLinkMapDrawing, ViewsThatDrawNodesAndLinesPass) {
    const std::vector<std::pair<const char*, UICheck::Kartenansicht>> views{
        {"the link-map view", UICheck::kartenansicht()}, {"a double with lines", mapDouble(true)}};
    for (const auto& [name, view] : views) {
        Failures failures;
        const QStringList lines = linesOf([&] { failures = UICheck::pruefeVerlinkungskarteZeichnet(view); });
        EXPECT_TRUE(failures.isEmpty()) << name << ": " << failures.join('\n').toStdString();
        ASSERT_EQ(lines.size(), 1) << name;
        EXPECT_TRUE(QRegularExpression("^Verlinkungskarte: \\d+ von 31500 Pixeln gefärbt, davon \\d+ durch die Linien$")
                        .match(lines[0])
                        .hasMatch())
            << name << ": " << lines[0].toStdString();
    }
}

TEST(UICheckLinkMapDrawing, FaultyViewsAreNamed) {
    struct Case {
        const char* name;
        UICheck::Kartenansicht ansicht;
        QRegularExpression failure;
    };
    const std::vector<Case> cases{
        {"a view without lines", mapDouble(false),
         QRegularExpression(
             "^Verlinkungskarte: mit Kanten (\\d+) gefärbte Pixel, ohne \\1 — die Linien kommen nicht an$")},
        {"a view that draws nothing", [](const auto&, const auto&) { return std::make_unique<QWidget>(); },
         QRegularExpression(
             "^Verlinkungskarte: nur 0 von 31500 geprüften Pixeln sind gefärbt — Knoten und Linien fehlen$")},
        {"no view to draw", [](const auto&, const auto&) { return std::unique_ptr<QWidget>(); },
         QRegularExpression("^Verlinkungskarte: kein Bitmap-Kontext — der Lauf kann nichts sagen$")},
    };
    for (const Case& c : cases) {
        Failures failures;
        const QStringList lines = linesOf([&] { failures = UICheck::pruefeVerlinkungskarteZeichnet(c.ansicht); });
        ASSERT_EQ(failures.size(), 1) << c.name << ": " << failures.join('\n').toStdString();
        EXPECT_TRUE(c.failure.match(failures[0]).hasMatch()) << c.name << ": " << failures[0].toStdString();
        EXPECT_TRUE(lines.isEmpty()) << c.name;
    }
}

TEST(UICheckLinkMapDrawing, TheDrawnMapHasSixSectionsLinkedToTheFirst) {
    const tessel::store::LinkMap map = UICheck::gezeichneteKarte();
    ASSERT_EQ(map.nodes.size(), 6u);
    EXPECT_EQ(map.nodes[5].label, "/bereich-5");
    EXPECT_EQ(map.nodes[5].urlCount, 40);
    const auto undirected = map.undirected();
    ASSERT_EQ(undirected.size(), 5u);
    EXPECT_EQ(undirected.back().weight, 21);  // 20 out, 1 back
    EXPECT_TRUE(undirected.back().mutual);
}

// ---- the link map after loading ----

// A cache that builds at once on the GUI thread, as the window's cache does after its pause.
// `forgetsOptions` false is the fault of a reset that keeps the loaded presentation.
class CacheDouble : public UICheck::Kartenspeicher {
public:
    explicit CacheDouble(bool forgetsOptions = true, std::optional<QPointF> strayPosition = {})
        : forgetsOptions_(forgetsOptions),
          strayPosition_(strayPosition) {}

    void ensureLoaded(std::shared_ptr<const tessel::store::URLStore> store, tessel::store::RowIndex index,
                      std::shared_ptr<const tessel::store::LinkGraph> graph, tessel::store::LinkMap::Options options,
                      std::function<void()> done) override {
        if (loaded_ != options) {
            map_ = tessel::store::LinkMap::build(*store, index, *graph, options);
            relative_ =
                ForceLayout::compute(static_cast<std::int64_t>(map_.nodes.size()), LinkMapCache::layoutLinks(map_),
                                     QRectF(0, 0, 1000, 1000), LinkMapCache::layoutOptions);
            for (QPointF& point : relative_) point /= 1000;
            if (strayPosition_ && relative_.size() > 2) relative_[2] = *strayPosition_;
            loaded_ = options;
        }
        QTimer::singleShot(0, std::move(done));
    }
    void reset() override {
        map_ = {};
        relative_.clear();
        if (forgetsOptions_) loaded_.reset();
    }
    const tessel::store::LinkMap& map() const override { return map_; }
    const std::vector<QPointF>& relative() const override { return relative_; }

private:
    bool forgetsOptions_;
    std::optional<QPointF> strayPosition_;
    std::optional<tessel::store::LinkMap::Options> loaded_;
    tessel::store::LinkMap map_;
    std::vector<QPointF> relative_;
};

struct Loaded {
    QStringList lines;
    std::optional<Failures> failures;
};

Loaded loadWith(const UICheck::NeuerKartenspeicher& cache, const UICheck::Kartenansicht& ansicht) {
    Loaded result;
    result.lines = linesOf([&] {
        UICheck::pruefeVerlinkungskarteNachDemLaden([&](Failures failures) { result.failures = std::move(failures); },
                                                    cache, ansicht);
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.failures.has_value(); }, 20000));
    });
    return result;
}

TEST(UICheckLinkMapLoading, TheWindowsCacheLoadsAgainAfterAReset) {
    const Loaded loaded = loadWith(UICheck::linkMapCache, UICheck::kartenansicht());
    ASSERT_TRUE(loaded.failures.has_value());
    EXPECT_TRUE(loaded.failures->isEmpty()) << loaded.failures->join('\n').toStdString();
    ASSERT_EQ(loaded.lines.size(), 1);
    EXPECT_TRUE(
        QRegularExpression("^Verlinkungskarte: \\d+ Knoten aus dem Bestand, \\d+ Pixel gezeichnet — ohne zweites "
                           "Erscheinen$")
            .match(loaded.lines[0])
            .hasMatch())
        << loaded.lines[0].toStdString();
}

TEST(UICheckLinkMapLoading, AResetThatKeepsItsOptionsIsCaught) {
    const Loaded loaded = loadWith([] { return std::make_unique<CacheDouble>(false); }, mapDouble(true));
    ASSERT_TRUE(loaded.failures.has_value());
    EXPECT_TRUE(
        loaded.failures->contains("Verlinkungskarte: nach dem Zurücksetzen wird nicht neu gerechnet — nach einem "
                                  "zweiten Crawl bliebe der Kasten leer"))
        << loaded.failures->join('\n').toStdString();
    EXPECT_TRUE(loaded.lines.isEmpty());
}

TEST(UICheckLinkMapLoading, ACacheThatBuildsRightPassesAndStrayPositionsAreNamed) {
    const Loaded right = loadWith([] { return std::make_unique<CacheDouble>(); }, mapDouble(true));
    ASSERT_TRUE(right.failures.has_value());
    EXPECT_TRUE(right.failures->isEmpty()) << right.failures->join('\n').toStdString();

    const Loaded stray =
        loadWith([] { return std::make_unique<CacheDouble>(true, QPointF(1.5, 0.25)); }, mapDouble(true));
    ASSERT_TRUE(stray.failures.has_value());
    EXPECT_EQ(*stray.failures,
              QStringList({"Verlinkungskarte: Position 2 liegt ausserhalb des Einheitsquadrats: (1.5, 0.25)"}));
}

TEST(UICheckLinkMapLoading, ACacheWithoutNodesEndsTheCheck) {
    struct Empty : CacheDouble {
        void ensureLoaded(std::shared_ptr<const tessel::store::URLStore>, tessel::store::RowIndex,
                          std::shared_ptr<const tessel::store::LinkGraph>, tessel::store::LinkMap::Options,
                          std::function<void()> done) override {
            done();
        }
    };
    const Loaded loaded = loadWith([] { return std::make_unique<Empty>(); }, mapDouble(true));
    ASSERT_TRUE(loaded.failures.has_value());
    EXPECT_EQ(*loaded.failures, QStringList({"Verlinkungskarte: der Zwischenspeicher liefert keine Knoten"}));
}

}  // namespace
}  // namespace pelmora
