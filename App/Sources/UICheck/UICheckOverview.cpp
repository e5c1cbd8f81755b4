// The overview check of the user-interface self-check: the statistics of a 240-row store whose
// rows follow a fixed arithmetic pattern, the jump targets of the funnel and the tiles, and on
// request the time of the statistics over a million synthetic records.
//
// Every expectation is derived from the pattern or read from the stored columns, never from
// another statistic, so that a wrong count cannot confirm itself.
#include <UICheck/UICheck.h>
#include <UICheck/UICheckText.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/PrintfFormat.h>
#include <TesselCore/SipHash13.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/ContentPages.h>
#include <TesselStore/RowIndex.h>

#include <Overview/CrawlAnalysis.h>
#include <Sidebar/SliceText.h>

namespace pelmora {

using uicheck::n;
using uicheck::q;

namespace store = tessel::store;
using store::URLFlags;
using store::URLID;
using store::URLStore;
using tessel::core::printfFormat;
using Filter = URLStore::Filter;

namespace {

// The expected numbers in checkCounters are counted for exactly this many rows and change with it.
constexpr std::int64_t fixtureRows = 240;
// 0 is a multiple of every divisor.
constexpr bool multipleOf(std::int64_t value, std::int64_t divisor) { return value % divisor == 0; }

// Builds one row purely from its number, so each count can be worked out by hand. Row 0 is a
// multiple of every divisor and therefore carries all of the special cases at once, except a
// canonical to another row. Normalising the address may throw, which pruefeUebersicht catches.
URLStore::Incoming fixtureRow(std::int64_t row) {
    const tessel::core::NormalizedURL address = tessel::core::URLNormalizer::normalize(
        "https://www.example.com/seite-" + n(row), tessel::core::NormalizationPolicy::crawl());
    URLStore::Incoming in;
    in.urlHash = tessel::core::SipHash13::hash(address.absoluteString());
    in.host = address.host;
    in.path = address.path;
    in.contentType = "text/html";
    // Rows 0, 15, ... 225 answer 404, which makes 16 of 240.
    in.statusCode = multipleOf(row, 15) ? 404 : 200;
    // Lengths run from 1000 to 1239, so no row is without bytes; the check of the total size
    // relies on that.
    in.contentLength = static_cast<std::int32_t>(1000 + row);
    // Times run from 0 to 37 * 239 = 8843 ms. pruefeUebersicht rebuilds the same series, so the
    // factor has to be changed in both places.
    in.responseTimeMS = static_cast<std::uint32_t>(37 * row);
    // Cycles through the depths 0 to 5, which gives 40 rows each.
    in.depth = static_cast<std::uint8_t>(row % 6);
    // The 20 multiples of 12 lack the flag although their content type says text/html, leaving 220
    // rows flagged as HTML.
    if (!multipleOf(row, 12)) in.flags.insert(URLFlags::isHTML);
    if (multipleOf(row, 20)) in.flags.insert(URLFlags::noindex);
    if (multipleOf(row, 30)) in.flags.insert(URLFlags::plainHTTP);
    if (multipleOf(row, 40)) in.flags.insert(URLFlags::external);
    if (multipleOf(row, 50)) in.flags.insert(URLFlags::rendered);
    const auto id = [](std::int64_t r) { return URLID{static_cast<std::uint32_t>(r)}; };
    // Multiples of 7 point to the row before them, which is why row 0 is excluded: it has none. Of
    // the remaining rows, multiples of 3 point to themselves. The order decides for a row like 21,
    // which is a multiple of both and points to row 20. Other rows leave the field at its default.
    if (row > 0 && multipleOf(row, 7)) {
        in.canonical = id(row - 1);
    } else if (multipleOf(row, 3)) {
        in.canonical = id(row);
    }
    if (multipleOf(row, 25)) in.securityHeaderFlags = store::SecurityHeaderFlags::missingCSP;
    // Five rendered rows with 3 new links each make the 15 that checkCounters expects.
    in.newLinksFromRendering = in.flags.contains(URLFlags::rendered) ? 3 : 0;
    return in;
}

// The site's own HTML, status 200, not noindex and not canonicalised to another row, read from the
// columns.
struct CanonicalCount {
    // Indexable pages that name no canonical or name themselves; the last funnel stage must show
    // this number.
    std::int64_t canonical = 0;
    // Counts every row pointing to another one, indexable or not. It only proves that the fixture
    // contains the case.
    std::int64_t elsewhere = 0;
};
// Walks the stored columns side by side, where index r is the same row in each. It does not use
// OverviewStats, so the result can be held against the funnel.
CanonicalCount countCanonical(const URLStore& urls) {
    const auto flags = urls.flags();
    const auto status = urls.statusCode();
    const auto canonical = urls.canonical();
    CanonicalCount count;
    for (std::int64_t r = 0; r < urls.count(); ++r) {
        const URLID self{static_cast<std::uint32_t>(r)};
        // A missing canonical and one that names the row itself both leave the page canonical.
        const bool elsewhere = canonical[r] != URLID::none && canonical[r] != self;
        if (elsewhere) ++count.elsewhere;
        if (store::isIndexablePage(flags[r], status[r]) && !elsewhere) {
            ++count.canonical;
        }
    }
    return count;
}

// Checks each stage against the one before it: it may not be larger, and its loss must be the
// difference. If 240 is followed by 220, the loss has to read 20.
void checkFunnel(const std::vector<OverviewStats::FunnelStage>& funnel, const OverviewStats& stats,
                 UICheck::Failures& failures) {
    // Starts at 1 because the first stage has no predecessor; an empty funnel skips the loop and
    // fails at the search below.
    for (std::size_t i = 1; i < funnel.size(); ++i) {
        const auto& stage = funnel[i];
        const auto& before = funnel[i - 1];
        if (before.count < stage.count) {
            failures << q("Übersicht: Trichterstufe " + stage.label + " zählt " + n(stage.count) +
                          " und damit mehr als " + before.label + " " + "mit " + n(before.count) +
                          " — sie ist keine Teilmenge");
        }
        if (stage.lost != before.count - stage.count) {
            failures << q("Übersicht: Verlust auf " + stage.label + " ist " + n(stage.lost) + ", die Differenz aber " +
                          n(before.count - stage.count));
        }
    }
    // The stage is found by its label, so renaming it in the funnel makes this check fail until
    // the text here follows.
    const auto indexable =
        std::find_if(funnel.begin(), funnel.end(), [](const auto& stage) { return stage.label == "Indexierbar"; });
    if (indexable == funnel.end() || indexable->count != stats.indexable) {
        failures << QString(
            "Übersicht: die Trichterstufe Indexierbar und die Kachel Indexierbar meinen verschiedene "
            "Mengen");
    }
}

// Each row belongs in one bucket of each histogram. A sum other than the row count therefore shows
// that rows were dropped or counted more than once.
void checkHistogramSums(const OverviewStats& stats, std::int64_t rows, UICheck::Failures& failures) {
    std::int64_t status = 0;
    for (const auto& bucket : stats.statusBuckets) status += bucket.count;
    std::int64_t depth = 0;
    for (const auto& bin : stats.depthHistogram) depth += bin.count;
    std::int64_t response = 0;
    for (const auto& bin : stats.responseHistogram) response += bin.count;
    const std::pair<const char*, std::int64_t> sums[] = {
        {"Status", status}, {"Klicktiefe", depth}, {"Antwortzeit", response}};
    for (const auto& [name, sum] : sums) {
        if (sum == rows) continue;
        failures << q(std::string("Übersicht: ") + name + "-Histogramm summiert " + n(sum) + " statt " + n(rows) +
                      " Zeilen");
    }
}

void checkCounters(const OverviewStats& stats, UICheck::Failures& failures) {
    struct Counter {
        const char* name;
        std::int64_t value;
        std::int64_t expected;
    };
    // The expected values follow from the divisors in fixtureRow. Multiples of 20, 30 and 40 below
    // 240 give 12, 8 and 6; multiples of 50 are 0, 50, 100, 150 and 200, so 5; multiples of 25 run
    // from 0 to 225, so 10. HTML is 240 - 20 = 220. A changed divisor needs a new number here.
    const Counter counters[] = {
        {"noindex", stats.noindex, 12},
        {"plainHTTP", stats.plainHTTP, 8},
        {"external", stats.external, 6},
        {"rendered", stats.rendered, 5},
        {"neue Links durch Rendering", stats.newLinksFromRendering, 15},
        {"Security-Header", stats.securityHeaderIssues, 10},
        {"HTML", stats.htmlCount, 220},
    };
    for (const Counter& counter : counters) {
        if (counter.value == counter.expected) continue;
        failures << q(std::string("Übersicht: ") + counter.name + " zählt " + n(counter.value) + " statt " +
                      n(counter.expected));
    }
}

// Counts the response classes that hold at least one row, as a measure of how much of the range
// the fixture covers.
std::int64_t occupiedResponseClasses(const OverviewStats& stats) {
    return std::count_if(stats.responseHistogram.begin(), stats.responseHistogram.end(),
                         [](const auto& bin) { return bin.count > 0; });
}

}  // namespace

// ---- the fixture and its check --------------------------------------------------------------

URLStore UICheck::uebersichtsBestand() {
    // Rows are appended in ascending order because the canonicals in fixtureRow, and the
    // comparison in countCanonical, use the row number as the URLID.
    URLStore urls;
    for (std::int64_t row = 0; row < fixtureRows; ++row) urls.append(fixtureRow(row));
    return urls;
}

// Builds the store and computes the statistics once, then hands both to the value check and the
// jump-target check, so that the two judge the same numbers. The timing run comes last and adds
// time only when it is requested.
UICheck::Failures UICheck::pruefeUebersicht() {
    URLStore urls;
    try {
        urls = uebersichtsBestand();
    } catch (const tessel::core::URLNormalizer::Failure& failure) {
        // Without a store there is nothing to compare, so this is the only finding returned.
        return {QString("Übersicht: Prüfbestand liess sich nicht bauen: ") + QString::fromUtf8(failure.what())};
    }
    std::vector<std::int64_t> times;
    // The response times come from the pattern and not from the store, so the true percentiles do
    // not depend on what was stored.
    for (std::int64_t row = 0; row < fixtureRows; ++row) times.push_back(37 * row);
    const OverviewStats stats = OverviewStats::compute(urls);
    Failures failures = pruefeUebersichtswerte(urls, stats, std::move(times));
    failures << pruefeSprungziele(urls, stats);
    failures << messeUebersichtWennVerlangt();
    return failures;
}

// The times are taken by value because they are sorted here; the caller may pass them in any
// order. The store has to be the fixture, since the counters, the host count and the response
// limit are fixed to its pattern.
UICheck::Failures UICheck::pruefeUebersichtswerte(const URLStore& urls, const OverviewStats& stats,
                                                  std::vector<std::int64_t> antwortzeiten) {
    Failures failures;
    const std::int64_t rows = urls.count();
    const std::vector<OverviewStats::FunnelStage> funnel = stats.funnel();
    if (stats.total != rows) failures << q("Übersicht: total ist " + n(stats.total) + " statt " + n(rows));
    checkFunnel(funnel, stats, failures);

    const CanonicalCount canonical = countCanonical(urls);
    // Guards the next comparison: if no row pointed elsewhere, the last stage would agree even if
    // it ignored canonicals altogether.
    if (canonical.elsewhere == 0) {
        failures << QString(
            "Übersicht: der Prüfbestand enthält keine einzige Zeile, die woanders hin kanonisiert — "
            "die letzte Trichterstufe misst nichts");
    }
    // An empty funnel is tested first, because back() needs an element; the message then shows -1
    // as its count.
    if (funnel.empty() || funnel.back().count != canonical.canonical) {
        failures << q("Übersicht: die letzte Trichterstufe zählt " + n(funnel.empty() ? -1 : funnel.back().count) +
                      " statt " + n(canonical.canonical) + " kanonische Zeilen");
    }
    checkHistogramSums(stats, rows, failures);

    std::sort(antwortzeiten.begin(), antwortzeiten.end());
    const std::pair<double, std::int64_t> percentiles[] = {
        {0.5, stats.responseP50}, {0.9, stats.responseP90}, {0.99, stats.responseP99}};
    for (const auto& [p, reported] : percentiles) {
        if (auto failure = perzentilAbweichung(p, reported, wahresPerzentil(antwortzeiten, p))) failures << *failure;
    }
    // The slowest row takes 8843 ms, so no row may be reported as clamped.
    if (stats.responseClamped != 0) {
        failures << q("Übersicht: " + n(stats.responseClamped) + " Zeilen über der " +
                      "Messgrenze, obwohl der Prüfbestand unter 9 s bleibt");
    }
    checkCounters(stats, failures);
    if (stats.hostCount != 1) failures << q("Übersicht: " + n(stats.hostCount) + " Hosts statt 1");
    // Each row has at least 1000 bytes, so the total must be at least the number of rows, or the
    // average rounded down would be 0. The test for total < 1 comes first, as a negative total
    // would turn into a huge number in the unsigned cast.
    if (stats.total < 1 || stats.totalBytes < static_cast<std::uint64_t>(stats.total)) {
        failures << QString("Übersicht: Ø Bytes ist 0, obwohl jede Zeile eine Länge hat");
    }
    // Skips the first stage, which has no predecessor to lose rows from. For an empty funnel the
    // offset is 0, because begin() + 1 would lie past the end.
    const bool anyLoss =
        std::any_of(funnel.begin() + (funnel.empty() ? 0 : 1), funnel.end(), [](const auto& s) { return s.lost != 0; });
    // Watches the fixture itself: without any loss, the difference test in checkFunnel would only
    // compare zeros.
    if (funnel.size() < 4 || !anyLoss) {
        failures << QString(
            "Übersicht: der Prüfbestand hat keinen Trichterverlust mehr — die Prüfung darüber zeigt "
            "nichts");
    }
    const std::int64_t occupied = occupiedResponseClasses(stats);
    // One of the eight classes may stay empty; with fewer than seven filled, the histogram is
    // tested on too small a range.
    if (occupied < 7) {
        failures << q("Übersicht: nur " + n(occupied) + " von 8 Antwortzeit-Klassen " +
                      "belegt — der Prüfbestand deckt die Spanne nicht mehr ab");
    }

    std::string stages;
    // Joins the stages into one line for the log, each as label and count, with " > " between
    // them.
    for (const auto& stage : funnel) stages += (stages.empty() ? "" : " > ") + stage.label + " " + n(stage.count);
    log(q("Übersicht: " + stages + ", p50 " + n(stats.responseP50) + " ms, p90 " + n(stats.responseP90) + " ms, " +
          n(occupied) + " belegte Antwortzeit-Klassen"));
    return failures;
}

// ---- percentiles ----------------------------------------------------------------------------

std::int64_t UICheck::wahresPerzentil(const std::vector<std::int64_t>& sortiert, double p) {
    // Takes the value at rank ceil(p * count), counted from 1, from a list that must already be in
    // ascending order. For the 240 fixture times and p = 0.5 the rank is 120, so index 119 and 37
    // * 119 = 4403 ms. For p = 0.99, 237.6 becomes rank 238 and the value 8769 ms. An empty list
    // gives -1.
    if (sortiert.empty()) return -1;
    const auto m = static_cast<double>(sortiert.size());
    // The clamp keeps the rank inside the list: p = 0 would give rank 0 and so index -1, and p
    // above 1 would run past the end.
    const auto k = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(p * m)), 1,
                                            static_cast<std::int64_t>(sortiert.size()));
    return sortiert[static_cast<std::size_t>(k - 1)];
}

std::optional<QString> UICheck::perzentilAbweichung(double p, std::int64_t gemeldet, std::int64_t wahr) {
    constexpr std::int64_t classWidth = 10;
    // The reported value may lie below the true one by less than a class width, but never above
    // it. For a true 4403 ms, 4400 is accepted, while 4410 is too high and 4390 too low.
    if (gemeldet <= wahr && wahr < gemeldet + classWidth) return std::nullopt;
    return q(
        printfFormat("Übersicht: p%.0f gemeldet als %d ms, der wahre Wert ist %d ms — das liegt ausserhalb der "
                     "Klassenbreite von %d ms",
                     {p * 100, gemeldet, wahr, classWidth}));
}

// ---- jump targets ---------------------------------------------------------------------------

std::string UICheck::filterText(const Filter& filter) {
    using Kind = Filter::Kind;
    // Gives each filter a readable name for failure messages, with its parameter in parentheses if
    // it has one. The values are read only in the cases whose kind uses them. There is no default
    // branch, so a compiler that warns about unhandled enumerators can point to a kind added
    // later.
    switch (filter.kind()) {
        case Kind::all: return "all";
        case Kind::status: return "status(" + n(filter.statusLower()) + "..." + n(filter.statusUpper()) + ")";
        case Kind::clientErrors: return "clientErrors";
        case Kind::serverErrors: return "serverErrors";
        case Kind::redirects: return "redirects";
        case Kind::indexableHTML: return "indexableHTML";
        case Kind::noindex: return "noindex";
        case Kind::deeperThan: return "deeperThan(" + n(filter.depthValue()) + ")";
        case Kind::slowerThan: return "slowerThan(" + n(filter.milliseconds()) + ")";
        case Kind::missingTitle: return "missingTitle";
        case Kind::missingMetaKeywords: return "missingMetaKeywords";
        case Kind::orphans: return "orphans";
        case Kind::canonicalisedElsewhere: return "canonicalisedElsewhere";
        case Kind::depth: return "depth(" + n(filter.depthValue()) + ")";
        case Kind::plainHTTP: return "plainHTTP";
        case Kind::rendered: return "rendered";
        case Kind::indexabilityLoss: return "indexabilityLoss(" + std::string(store::rawValue(filter.loss())) + ")";
        case Kind::statusOther: return "statusOther";
    }
    return "unknown";
}

// Applies the filter behind each funnel stage and each tile to the whole store and compares the
// number of rows found with the number displayed. It also requires a label for each filter listed
// further down.
UICheck::Failures UICheck::pruefeSprungziele(const URLStore& urls, const OverviewStats& stats) {
    Failures failures;
    // An index over all rows, so that each filter starts from the complete store and not from an
    // earlier selection.
    const store::RowIndex all = store::RowIndex::identityUpTo(urls.count());
    std::int64_t stagesWithLoss = 0;
    for (const auto& stage : stats.funnel()) {
        // A stage may lack a jump target only as long as it loses nothing, as there would be no
        // rows to show.
        if (!stage.lossFilter) {
            if (stage.lost > 0) {
                failures << q("Sprungziele: Stufe " + stage.label + " verliert " + n(stage.lost) +
                              " Zeilen, hat aber kein Sprungziel");
            }
            continue;
        }
        const std::int64_t shown = urls.filtered(all, *stage.lossFilter).count();
        if (shown != stage.lost) {
            failures << q("Sprungziele: Der Klick auf " + stage.label + " zeigt " + n(shown) +
                          " Zeilen, danebensteht " + n(stage.lost));
        }
        if (stage.lost > 0) ++stagesWithLoss;
    }
    // At least three stages have to lose rows, otherwise the comparison above mostly matches zero
    // with zero.
    if (stagesWithLoss <= 2) {
        failures << q("Sprungziele: nur " + n(stagesWithLoss) + " Stufen mit Verlust im " +
                      "Prüfbestand — die Prüfung zeigt zu wenig");
    }

    struct Tile {
        const char* label;
        Filter filter;
        std::int64_t count;
    };
    // Pairs each tile's filter with the statistic it displays. A new tile with a jump target needs
    // a line here to be covered.
    const Tile tiles[] = {
        {"Indexierbar", Filter::indexableHTML(), stats.indexable},
        {"Auf noindex", Filter::noindex(), stats.noindex},
        {"Nicht über HTTPS", Filter::plainHTTP(), stats.plainHTTP},
        {"Gerendert", Filter::rendered(), stats.rendered},
    };
    for (const Tile& tile : tiles) {
        const std::int64_t shown = urls.filtered(all, tile.filter).count();
        if (shown == tile.count) continue;
        failures << q(std::string("Sprungziele: Die Kachel ") + tile.label + " nennt " + n(tile.count) + ", " +
                      "ihr Klick zeigt " + n(shown) + " Zeilen");
    }

    // Besides the tile filters this takes in a depth and a status range, two kinds that carry
    // values, and below it one filter for each indexability loss. A loss added to
    // allIndexabilityLosses is thus covered without a change here.
    std::vector<Filter> labelled{Filter::indexableHTML(), Filter::noindex(), Filter::plainHTTP(),
                                 Filter::rendered(),      Filter::depth(3),  Filter::status(200, 299)};
    for (const auto loss : store::allIndexabilityLosses) labelled.push_back(Filter::indexabilityLoss(loss));
    for (const Filter& filter : labelled) {
        if (SliceText::label(filter).empty()) {
            failures << q("Sprungziele: " + filterText(filter) + " hat keine Beschriftung");
        }
    }
    log(q("Sprungziele: " + n(stagesWithLoss) + " Trichterstufen und " + n(std::size(tiles)) + " Kacheln " +
          "zeigen genau die Zeilen, die sie nennen"));
    return failures;
}

// ---- the timing run -------------------------------------------------------------------------

UICheck::Failures UICheck::messeUebersichtWennVerlangt() {
    // getenv returns null for an unset variable, which must not reach a std::string; it becomes
    // nullopt. The decision is left to the overload, which can also be called with a value and a
    // record count of its own.
    const char* value = std::getenv("TESSEL_LARGE_TESTS");
    return messeUebersichtWennVerlangt(value ? std::optional<std::string>(value) : std::nullopt, 1'000'000);
}

UICheck::Failures UICheck::messeUebersichtWennVerlangt(const std::optional<std::string>& wert, std::int64_t records) {
    // Only the exact text "1" starts the run; an unset variable, "0" or "true" skips it.
    if (wert != "1") return {};
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = records;
    profile.hostCount = 3;
    profile.brandSuffix = " | Vezurodevura";
    // The store is built before the clock starts, so the measured time covers the statistics
    // alone.
    const URLStore urls = tessel::fixtures::SyntheticCrawl::build(profile, 0x5EED5EED);

    // The steady clock never runs backwards, so a change of the system time cannot distort the
    // result.
    const auto start = std::chrono::steady_clock::now();
    const OverviewStats stats = OverviewStats::compute(urls);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    // Adds up several results for the log line, so the computed statistics are actually used after
    // the measurement.
    const std::int64_t checksum = stats.htmlCount + stats.total + stats.indexable + stats.responseP50 +
                                  static_cast<std::int64_t>(stats.depthHistogram.size());
    log(q(printfFormat("Übersicht: compute über %d Zeilen in %.1f ms (Prüfsumme %d)", {urls.count(), ms, checksum})));
    // The time is logged and not judged, so a slow machine does not fail the check.
    return {};
}

}  // namespace pelmora
