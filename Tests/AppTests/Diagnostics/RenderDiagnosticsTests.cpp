// The render self-checks and the render benchmark: the judging of results, the report forms and
// the benchmark's flow control, without a browser (the program's mode tests run them for real).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include <TesselCore/ProcessMetrics.h>

#include <Diagnostics/AxeCheck.h>
#include <Diagnostics/RenderBench.h>
#include <Diagnostics/RenderCheck.h>

using pelmora::AxeCheck;
using pelmora::CommandLine;
using pelmora::RenderBench;
using pelmora::RenderCheck;
namespace render = tessel::render;

namespace {

// The function returned by log() keeps a pointer to this object, so the object must outlive it and
// stay in place while a check runs. Every line is copied out of its string_view, so the text stays
// valid after the check has returned.
struct Collected {
    std::vector<std::string> lines;
    pelmora::renderservice::DiagnosticLog log() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

// Only the first eight bytes carry meaning and the rest are zero, which is enough for a check that
// looks at signature and length. The size includes the signature, and the min() keeps a request
// below eight bytes from writing past the end of the vector.
std::vector<std::uint8_t> pngOfSize(std::size_t size) {
    std::vector<std::uint8_t> png(size, 0);
    const std::uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::copy_n(signature, std::min<std::size_t>(size, 8), png.begin());
    return png;
}

// What the pool returns for the probe page when everything works.
render::RenderResult healthyResult() {
    render::RenderResult result;
    // Against the raw probe this page differs in title, description, one more link and more text.
    // Each difference feeds a separate check, so trimming the markup would make the healthy case
    // fail.
    result.html =
        "<html lang=\"de\"><head><title>Gerendert</title><meta name=\"description\" content=\"gerendert\"></head>"
        "<body><a href=\"/roh\">Roher Link</a><div id=\"ziel\"><a href=\"/erst-nach-js\">Erst nach JavaScript</a>"
        "<p>Dieser Absatz entsteht im Browser.</p></div></body></html>";
    // One default-constructed entry is enough, because the report prints the number of console
    // errors; with none, the check fails.
    result.consoleErrors.resize(1);
    // The order is relied on below: cases change the entry at index 3 (hrefs) or 4 (kaputt), and
    // pop_back() removes kaputt. A working snippet has a value and no error, a failing one the
    // reverse. The slashes in hrefs are escaped because the check rejects the same array with
    // plain slashes.
    result.snippetResults = {
        {"titel", "Gerendert", std::nullopt},
        {"linkzahl", "2", std::nullopt},
        {"hatZiel", "true", std::nullopt},
        {"hrefs", R"(["\/roh","\/erst-nach-js"])", std::nullopt},
        {"kaputt", std::nullopt, "ReferenceError: gibtEsNicht is not defined"},
    };
    // 1000 bytes is the smallest size the tests show passing; the case with 999 bytes fails.
    result.screenshotPNG = pngOfSize(1000);
    return result;
}

// Runs the judging on a result without a browser: the raw side is always the built-in probe page,
// the rendered side is result.html, and their comparison goes into the report together with the
// result. Report lines land in `out`, while the failure texts are returned. The duration is passed
// as finished text, which keeps the first report line predictable.
std::vector<std::string> failuresOf(const render::RenderResult& result, Collected& out) {
    const render::RenderComparison comparison =
        render::RenderComparison::compare(RenderCheck::snapshot(RenderCheck::probePage()), RenderCheck::snapshot(result.html));
    return RenderCheck::report(result, comparison, "1.5 seconds", out.log());
}

}  // namespace

// --- Render self-check ------------------------------------------------------------------------

TEST(RenderCheck, TheProbeIsByteExactAndTheSnippetsKeepTheirOrder) {
    // The exact byte count makes any edit to the probe visible, even one in blanks that would
    // leave links and title alone.
    EXPECT_EQ(RenderCheck::probePage().size(), 561u);
    std::vector<std::string> names;
    for (const auto& snippet : RenderCheck::probeSnippets()) names.push_back(snippet.name);
    EXPECT_EQ(names, (std::vector<std::string>{"titel", "linkzahl", "hatZiel", "hrefs", "kaputt"}));
    const render::PageSnapshot raw = RenderCheck::snapshot(RenderCheck::probePage());
    // Only the static link may show up here. If the raw snapshot also found the one the script
    // creates, the comparison could no longer tell a rendered page from an unrendered one.
    EXPECT_EQ(raw.links, (std::set<std::string>{"/roh"}));
    EXPECT_EQ(raw.metaFields, (std::map<std::string, std::string>{{"description", "roh"}, {"title", "Roh"}}));
}

TEST(RenderCheck, AHealthyRenderPrintsTheReportAndFailsNothing) {
    Collected out;
    EXPECT_TRUE(failuresOf(healthyResult(), out).empty());
    // The text length is counted in words: "Roher Link" gives 2, and the rendered body adds 3
    // words of link text and 5 of the paragraph, so 2 becomes 10. The failing snippet is printed
    // as FEHLER and still counts as healthy, since its error is expected.
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "Gerendert in 1.5 seconds",
                             "Budget ausgeschöpft: nein",
                             "Links nur nach dem Rendern: /erst-nach-js",
                             "Textlänge roh 2 -> gerendert 10",
                             "Konsolenfehler: 1",
                             "Schnipsel titel: Gerendert",
                             "Schnipsel linkzahl: 2",
                             "Schnipsel hatZiel: true",
                             R"(Schnipsel hrefs: ["\/roh","\/erst-nach-js"])",
                             "Schnipsel kaputt: FEHLER ReferenceError: gibtEsNicht is not defined",
                             "Screenshot: 1000 Byte",
                         }));
}

TEST(RenderCheck, ASnapshotTakenBeforeTheScriptFailsTitleLinkAndText) {
    render::RenderResult result = healthyResult();
    // With the probe itself as the rendered page, both snapshots are equal: no link is new, and 2
    // words against 2 is not longer.
    result.html = RenderCheck::probePage();
    result.snippetResults = {{"titel", "Roh", std::nullopt},
                             {"linkzahl", "1", std::nullopt},
                             {"hatZiel", "true", std::nullopt},
                             {"hrefs", R"(["\/roh"])", std::nullopt},
                             {"kaputt", std::nullopt, "ReferenceError"}};
    result.consoleErrors.clear();
    // An exhausted budget changes the second report line but adds no failure of its own, as the
    // list below shows.
    result.budgetExhausted = true;
    Collected out;
    // The order of the texts is part of the comparison. The hrefs value is valid JSON with escaped
    // slashes and still fails, because the link made by the script is missing from it. hatZiel,
    // kaputt and the screenshot keep passing values, so they add nothing.
    EXPECT_EQ(failuresOf(result, out), (std::vector<std::string>{
                                           "Schnipsel „titel\" lief nicht nach dem Seitenskript",
                                           "Schnipsel „linkzahl\" lieferte nicht die Zahl 2",
                                           R"(Ein Array kam nicht als JSON an: ["\/roh"])",
                                           "Der per JavaScript erzeugte Link fehlt",
                                           "Der gerenderte Text ist nicht länger als der rohe",
                                           "Der absichtliche Konsolenfehler wurde nicht erfasst",
                                       }));
    EXPECT_EQ(out.lines.at(1), "Budget ausgeschöpft: ja");
    // The line is printed even without a new link and then ends in the blank after the colon.
    EXPECT_EQ(out.lines.at(2), "Links nur nach dem Rendern: ");
}

struct RenderCheckCase {
    const char* name;
    // A plain function pointer, so a case can only use a lambda without captures; whatever it
    // needs must come from the result passed in.
    void (*change)(render::RenderResult&);
    // The complete list in report order, not just one text that must occur.
    std::vector<std::string> failures;
};

// Holds no state; it only ties the parameter type to TEST_P.
class RenderCheckCases : public ::testing::TestWithParam<RenderCheckCase> {};

// Each case starts from a fresh healthy result and changes one thing, so every text returned stems
// from that change. Comparing whole lists also catches a deviation that sets off a second,
// unrelated failure.
TEST_P(RenderCheckCases, EachDeviationFailsWithItsOwnText) {
    render::RenderResult result = healthyResult();
    GetParam().change(result);
    Collected out;
    EXPECT_EQ(failuresOf(result, out), GetParam().failures);
}

// The cases separate neighbouring conditions. Ten bytes of 'x' fail on signature and then on size,
// while a missing screenshot gives one text and no size complaint. A missing kaputt and a kaputt
// that returns a value are judged alike. With no snippets at all, each of the five reports its own
// failure, and the absent array is shown as "(nichts)". The case names become test names, so they
// must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCheckCases,
    ::testing::Values(
        RenderCheckCase{"Screenshot999Bytes", [](render::RenderResult& r) { r.screenshotPNG = pngOfSize(999); },
                        {"Der Screenshot ist verdächtig klein: 999 Byte"}},
        RenderCheckCase{"ScreenshotNeitherPNGNorLarge",
                        [](render::RenderResult& r) { r.screenshotPNG = std::vector<std::uint8_t>(10, 'x'); },
                        {"Der Screenshot beginnt nicht mit einer PNG-Signatur",
                         "Der Screenshot ist verdächtig klein: 10 Byte"}},
        RenderCheckCase{"NoScreenshot", [](render::RenderResult& r) { r.screenshotPNG.reset(); },
                        {"Es kam kein Screenshot zurück"}},
        RenderCheckCase{"HrefsWithoutEscapedSlashes",
                        [](render::RenderResult& r) { r.snippetResults[3].value = R"(["/roh","/erst-nach-js"])"; },
                        {R"(Ein Array kam nicht als JSON an: ["/roh","/erst-nach-js"])"}},
        RenderCheckCase{"NoKaputt", [](render::RenderResult& r) { r.snippetResults.pop_back(); },
                        {"Ein scheiterndes Schnipsel meldete keinen Fehler"}},
        RenderCheckCase{"KaputtWithoutError",
                        [](render::RenderResult& r) { r.snippetResults[4] = {"kaputt", "1", std::nullopt}; },
                        {"Ein scheiterndes Schnipsel meldete keinen Fehler"}},
        RenderCheckCase{"NoSnippetsAtAll", [](render::RenderResult& r) { r.snippetResults.clear(); },
                        {"Schnipsel „titel\" lief nicht nach dem Seitenskript",
                         "Schnipsel „linkzahl\" lieferte nicht die Zahl 2", "Ein Wahrheitswert kam nicht als „true\" an",
                         "Ein Array kam nicht als JSON an: (nichts)", "Ein scheiterndes Schnipsel meldete keinen Fehler"}}),
    [](const ::testing::TestParamInfo<RenderCheckCase>& info) { return std::string(info.param.name); });

// --- Accessibility-scan self-check -------------------------------------------------------------

struct AxeCase {
    const char* name;
    // nullopt means that no answer came back, which is judged differently from an answer that
    // cannot be read.
    std::optional<std::string> json;
    int status;
    std::vector<std::string> lines;
};

class AxeCheckCases : public ::testing::TestWithParam<AxeCase> {};

TEST_P(AxeCheckCases, ListsEveryViolationAndJudgesTheTwoExpectedOnes) {
    Collected out;
    // The returned status and the printed lines are checked separately, since a right verdict with
    // a wrong listing would mislead whoever reads the output.
    EXPECT_EQ(AxeCheck::judge(GetParam().json, out.log()), GetParam().status);
    EXPECT_EQ(out.lines, GetParam().lines);
}

// Violations beyond the two expected ones are listed but do not fail the check: three found,
// status 0. An empty node list still counts as a violation. Unreadable text is treated as zero
// violations, so both expected ones are reported missing; without any answer there is a single
// line and no count.
INSTANTIATE_TEST_SUITE_P(
    Cases, AxeCheckCases,
    ::testing::Values(
        AxeCase{"BothAndMore",
                R"({"violations":[{"id":"button-name","impact":"critical","nodes":[{}]},)"
                R"({"id":"image-alt","impact":"critical","nodes":[{}]},{"id":"region","impact":"moderate","nodes":[]}]})",
                0,
                {"axe-Verstösse: 3", "  button-name (critical)", "  image-alt (critical)", "  region (moderate)", "OK"}},
        AxeCase{"OnlyImageAlt", R"({"violations":[{"id":"image-alt","impact":"critical","nodes":[]}]})", 1,
                {"axe-Verstösse: 1", "  image-alt (critical)",
                 "FEHLGESCHLAGEN: button-name fehlt (leerer Button sollte auffallen)"}},
        AxeCase{"NotJSON", std::string("axe fehlt"), 1,
                {"axe-Verstösse: 0", "FEHLGESCHLAGEN: image-alt fehlt (Bild ohne alt sollte auffallen)",
                 "FEHLGESCHLAGEN: button-name fehlt (leerer Button sollte auffallen)"}},
        AxeCase{"NoAnswer", std::nullopt, 1, {"FEHLGESCHLAGEN: keine axe-Ergebnisse zurückgekommen"}}),
    [](const ::testing::TestParamInfo<AxeCase>& info) { return std::string(info.param.name); });

TEST(AxeCheck, TheProbeIsByteExact) { EXPECT_EQ(AxeCheck::probePage().size(), 147u); }

// --- Render benchmark: page, links, median, options ------------------------------------------

TEST(RenderBench, ThePageHoldsNoLinkButItsScriptAndAddsSixty) {
    const std::string page = RenderBench::page(17);
    // rfind() with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the page.
    EXPECT_EQ(page.rfind("<!doctype html><html lang=\"de\"><head><title>Seite 17</title></head>\n<body><h1>Seite 17</h1>\n"
                         "<script>\n",
                         0),
              0u);
    // This one occurrence comes on top of the sixty added links, which is why the figures further
    // down work with 61 links per page.
    EXPECT_EQ(RenderBench::countLinks(page), 1);  // the script's own text
    EXPECT_NE(page.find("i < 60"), std::string::npos);
    // The length test comes first because size() - 8 would wrap around for a shorter host. The
    // .invalid domain is reserved and never resolves, so a benchmark page cannot reach a real site
    // through its base address.
    EXPECT_EQ(RenderBench::baseURL().host.size() > 8 &&
                  RenderBench::baseURL().host.compare(RenderBench::baseURL().host.size() - 8, 8, ".invalid") == 0,
              true);
}

// The count is a plain text search for "<a" followed by a blank, not HTML parsing. A tab or a
// directly closed tag therefore does not count, and three unfinished tags in a row count as three.
TEST(RenderBench, LinksAreOccurrencesOfTheTagWithItsBlank) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"", 0}, {"<a href=x>", 1}, {"<a>x</a>", 0}, {"<abbr>", 0}, {"<a\thref=x>", 0}, {"<a <a <a ", 3},
    };
    for (const auto& [html, links] : cases) EXPECT_EQ(RenderBench::countLinks(html), links) << html;
}

// The input may be in any order: {4, 1, 10, 2} sorts to 1, 2, 4, 10, and the middle two give (2 +
// 4) / 2 = 3. An empty list yields 0 instead of failing.
TEST(RenderBench, TheMedianOfAnEvenCountIsTheMeanOfTheMiddleTwo) {
    EXPECT_EQ(RenderBench::median({}), 0);
    EXPECT_EQ(RenderBench::median({3}), 3);
    EXPECT_EQ(RenderBench::median({4, 1}), 2.5);
    EXPECT_EQ(RenderBench::median({5, 1, 3}), 3);
    EXPECT_EQ(RenderBench::median({4, 1, 10, 2}), 3);
}

TEST(RenderBench, OptionsFallBackOnUnreadableValuesAndRejectNegativeOnes) {
    struct Case {
        std::vector<std::string> arguments;
        std::int64_t pages, pool, rounds;
        bool service, compare;
        std::optional<std::string> rejection;
    };
    // The first case fixes the defaults: 200 pages, pool of 4, 5 rounds. "zwanzig" and "0x2" are
    // not read as numbers and leave them in place. --compare wins over --xpc, so servicePath stays
    // false when both are given. A rejected value remains in the options beside its message, which
    // is why the -1, -5 and 0 are expected there as well.
    const Case cases[] = {
        {{}, 200, 4, 5, false, false, std::nullopt},
        {{"--pages", "20", "--pool", "2", "--xpc"}, 20, 2, 5, true, false, std::nullopt},
        {{"--pages", "zwanzig", "--pool", "0x2"}, 200, 4, 5, false, false, std::nullopt},
        {{"--compare", "--xpc", "--rounds", "2"}, 200, 4, 2, false, true, std::nullopt},
        {{"--pool", "-1"}, 200, -1, 5, false, false, "--pool darf nicht negativ sein (-1)"},
        {{"--pages", "-5"}, -5, 4, 5, false, false, "--pages darf nicht negativ sein (-5)"},
        {{"--compare", "--rounds", "0"}, 200, 4, 0, false, true, "--rounds muss mindestens 1 sein (0)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"Pelmora", "--render-bench"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RenderBench::ReadOptions read = RenderBench::readOptions(CommandLine(arguments));
        EXPECT_EQ(read.options.pages, c.pages);
        EXPECT_EQ(read.options.poolSize, c.pool);
        EXPECT_EQ(read.options.rounds, c.rounds);
        EXPECT_EQ(read.options.servicePath, c.service);
        EXPECT_EQ(read.options.compare, c.compare);
        EXPECT_EQ(read.rejection, c.rejection);
    }
}

// --- Render benchmark: report and verdicts ---------------------------------------------------

TEST(RenderBench, ReportValuesStartInTheTwentySixthCharacterAndThePerSlotFigureIsNeverNegative) {
    // Figures do not follow the process locale even where it writes decimal commas.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer from setlocale() may be overwritten by the next call, so the name is copied
    // before the locale changes.
    const std::string saved = before != nullptr ? before : "C";
    // Where this locale is not installed, the call changes nothing and the test runs under the
    // current one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    RenderBench::Options options;
    options.pages = 20;
    options.poolSize = 2;
    options.servicePath = true;
    // 20 pages in 4.0 s give 5.0 pages/s, and 1220 links over 20 pages give 61 per page.
    const RenderBench::Ergebnis result{20, 0, 1220, 4.0};
    // Memory falls from 100 MiB before the pool to 90 and 95 MiB afterwards. The growth per slot
    // would be negative, and the report must show "0 B" instead.
    const RenderBench::Memory shrunk{100 * 1024 * 1024, 90 * 1024 * 1024, 95 * 1024 * 1024};
    const std::vector<std::string> lines = RenderBench::reportLines(options, 2, result, shrunk);
    // Restored before the first ASSERT, because a failing ASSERT leaves the function at once and
    // later tests would inherit the German locale.
    std::setlocale(LC_NUMERIC, saved.c_str());

    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "Weg: über den Render-Service");
    EXPECT_EQ(lines[1], "Renderpool-Messung");
    using tessel::core::formatBytes;
    // In the order of the report lines from index 2 on; the loop pairs them by position.
    const std::vector<std::string> values{"2",         "20 (0 fehlgeschlagen)",        "5.0 Seiten/s",
                                          "4.00 s",    formatBytes(shrunk.beforePool), formatBytes(shrunk.afterWarmUp),
                                          formatBytes(shrunk.atEnd), "0 B",           "61"};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& line = lines[2 + i];
        // Characters before the value: code points, not bytes ("ä" in "Aufwärmen").
        const std::size_t valueAt = line.size() - values[i].size();
        std::size_t characters = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "ä" with its two
        // bytes adds one. Counting bytes would put the value of such a line one column too far.
        for (std::size_t b = 0; b < valueAt; ++b) characters += (static_cast<unsigned char>(line[b]) & 0xC0) != 0x80;
        EXPECT_EQ(line.substr(valueAt), values[i]) << line;
        EXPECT_EQ(characters, 25u) << line;
        EXPECT_EQ(line[valueAt - 1], ' ') << line;
    }
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[17], "    ps -Ao pid,ppid,rss,comm | grep chromium");
    EXPECT_EQ(lines[18].rfind("  Beim Service-Weg misst „je Slot\" nichts: ", 0), 0u);
    EXPECT_EQ(lines[20], "    ps -Ao pid,ppid,rss,comm | grep -e PelmoraRenderer -e chromium");

    options.servicePath = false;
    const std::vector<std::string> inProcess = RenderBench::reportLines(options, 2, result, shrunk);
    // Three lines fewer than the 21 of the service path, with everything else in the options
    // unchanged.
    ASSERT_EQ(inProcess.size(), 18u);
    EXPECT_EQ(inProcess[0], "Weg: im App-Prozess");
}

TEST(RenderBench, TheVerdictNeedsNoFailureSomeSuccessAndSixtyLinksPerPage) {
    struct Case {
        RenderBench::Ergebnis result;
        int status;
        std::string line;
    };
    // Zero pages must fail although nothing went wrong, and the links per page are then 0 rather
    // than a division by zero. The last case has 599 links on 10 pages: 59.9 is cut to 59 and
    // fails, where rounding would have let it pass. In the third, 61 links are enough, yet one
    // failed page decides the verdict.
    const Case cases[] = {
        {{20, 0, 1220, 1}, 0, "OK"},
        {{0, 0, 0, 0}, 1, "FEHLGESCHLAGEN: 0 Fehlschläge, 0 Links je Seite (erwartet ≥ 60)"},
        {{19, 1, 19 * 61, 1}, 1, "FEHLGESCHLAGEN: 1 Fehlschläge, 61 Links je Seite (erwartet ≥ 60)"},
        {{10, 0, 10 * 59 + 9, 1}, 1, "FEHLGESCHLAGEN: 0 Fehlschläge, 59 Links je Seite (erwartet ≥ 60)"},
    };
    for (const Case& c : cases) {
        Collected out;
        EXPECT_EQ(RenderBench::judge(c.result, out.log()), c.status);
        EXPECT_EQ(out.lines, std::vector<std::string>{c.line});
    }
}

TEST(RenderBench, TheCostOfTheBoundaryComesFromTheMedians) {
    RenderBench::Options options;
    options.pages = 10;
    options.poolSize = 4;
    options.rounds = 4;
    // The medians are (100 + 110) / 2 = 105 and (75 + 80) / 2 = 77.5, printed as 78. The cost uses
    // the unrounded value: (105 - 77.5) / 105 = 26.2%, and 1000 / 77.5 - 1000 / 105 = 3.38 ms per
    // page.
    const std::vector<std::string> lines = RenderBench::comparisonLines(options, {90, 110, 100, 130}, {80, 70, 90, 75});
    EXPECT_EQ(lines, (std::vector<std::string>{"", "Vergleich über 4 Runden zu je 10 Seiten, 4 Slots",
                                               "  im App-Prozess:      105 Seiten/s (Median)",
                                               "  über den Service:    78 Seiten/s (Median)",
                                               "  Kosten der Grenze:   26.2% Durchsatz, 3.38 ms je Seite"}));
    // A median of zero on either side must not be divided by: without in-process throughput both
    // figures are zero, and without service throughput the loss is 100% but the time per page
    // stays 0.00.
    EXPECT_EQ(RenderBench::comparisonLines(options, {0, 0}, {5, 5}).back(),
              "  Kosten der Grenze:   0.0% Durchsatz, 0.00 ms je Seite");
    EXPECT_EQ(RenderBench::comparisonLines(options, {50}, {0}).back(),
              "  Kosten der Grenze:   100.0% Durchsatz, 0.00 ms je Seite");
}

// --- Render benchmark: flow control ----------------------------------------------------------

namespace {

// Holds each render until as many are in flight as the benchmark should allow (or the last pages
// have all started), so the test sees the highest number the benchmark ever lets run at once.
class GatedRenderer : public tessel::engine::PageRenderer {
public:
    GatedRenderer(std::int64_t expectedInFlight) : expected_(expectedInFlight) {}

    tessel::engine::RenderedPage render(const std::string& html, const tessel::core::NormalizedURL&,
                                        const std::vector<tessel::engine::JavaScriptSnippet>&,
                                        std::optional<std::int64_t>, bool) override {
        std::unique_lock lock(mutex_);
        ++calls_;
        // Raised and recorded under the same lock, so no peak is missed between two threads.
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        // The arrival of this render may complete the number that earlier ones are waiting for.
        changed_.notify_all();
        // A guard against a hang, not a measurement: the condition normally holds at once.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return inFlight_ >= expected_ || released_; });
        // Stays set once the gate has been full. The first render to leave lowers inFlight_ below
        // the expected number, and without this flag the others, and the last pages of a run,
        // would wait for the timeout.
        released_ = released_ || inFlight_ >= expected_;
        --inFlight_;
        // The "<" after the digit keeps page 30 from matching, and page 13 does not contain "Seite
        // 3" at all.
        const bool fails = html.find("Seite 3<") != std::string::npos;  // page 3 fails
        lock.unlock();
        // Thrown after inFlight_ has been lowered, so a failed page does not keep its slot
        // occupied in the count.
        if (fails) throw std::runtime_error("kaputt");
        // Two link occurrences per page, a number the link sum can be checked against.
        return tessel::engine::RenderedPage{"<a <a ", {}, std::nullopt, std::nullopt};
    }

    // Read without the lock, so call it only after the benchmark has returned and no render is
    // running.
    std::int64_t calls() const { return calls_; }
    std::int64_t maxInFlight() const { return maxInFlight_; }

private:
    const std::int64_t expected_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t inFlight_ = 0;
    std::int64_t maxInFlight_ = 0;
    std::int64_t calls_ = 0;
    bool released_ = false;
};

}  // namespace

TEST(RenderBench, MeasureKeepsAtMostPoolSizeRendersInFlightAndCountsEveryOutcome) {
    GatedRenderer renderer(3);
    const RenderBench::Ergebnis result = RenderBench::measure(renderer, 10, 3);
    EXPECT_EQ(renderer.calls(), 10);
    EXPECT_EQ(renderer.maxInFlight(), 3);
    EXPECT_EQ(result.succeeded, 9);
    EXPECT_EQ(result.failed, 1);
    // Nine successful pages with two links each; the failed one adds none.
    EXPECT_EQ(result.linkSum, 18);
    EXPECT_GE(result.seconds, 0);
}

TEST(RenderBench, FewerPagesThanSlotsStartOnlyThosePagesAndPoolZeroStartsNone) {
    // The gate expects 2, not the pool size of 4: only two pages exist, and a higher number would
    // never be reached.
    GatedRenderer two(2);
    const RenderBench::Ergebnis some = RenderBench::measure(two, 2, 4);
    EXPECT_EQ(two.calls(), 2);
    EXPECT_EQ(some.succeeded, 2);

    GatedRenderer none(1);
    const RenderBench::Ergebnis nothing = RenderBench::measure(none, 20, 0);
    // Uses the same renderer as the measurement above, so the single call count covers both.
    RenderBench::warmUp(none, 0);
    EXPECT_EQ(none.calls(), 0);
    // Pages that never start count neither as succeeded nor as failed.
    EXPECT_EQ(nothing.succeeded + nothing.failed, 0);
}

TEST(RenderBench, WarmUpRendersPoolSizePagesAtOnce) {
    GatedRenderer renderer(4);
    RenderBench::warmUp(renderer, 4);
    EXPECT_EQ(renderer.calls(), 4);
    // A warm-up that rendered one page after another would also make four calls; only the peak
    // shows that they overlapped.
    EXPECT_EQ(renderer.maxInFlight(), 4);
}
