// Figures of selector extraction and custom search, each printed beside what it is held
// against:
//   - CustomExtractor::extract on a 100 KB page with 1 and with 20 rules: one document parse
//     per page, and the cost each added rule brings, beside the cost of the parse alone;
//   - CustomSearch::run with 10 queries over a 2 MB page, in MB/s (and that no query of a
//     sound pattern trips the time limit);
//   - the pattern guard, in patterns per second.
// Run by hand from a release build: build/app/bin/bench_parse_selectors
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <lexbor/html/html.h>

#include "TesselParse/CustomExtractor.h"
#include "TesselParse/CustomSearch.h"

using namespace tessel::parse;
using Clock = std::chrono::steady_clock;

namespace {

// Builds the page that both the selector rules and the search queries run on, so its texts and
// attributes have to keep matching them. The size is tested before each section is added, so the
// result exceeds the target by up to one section and the closing tags.
std::string page(std::size_t targetBytes) {
    std::string html =
        "<!doctype html><html lang=\"de\"><head><title>Produkt</title>"
        "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Product\","
        "\"name\":\"Rad\"}</script><style>p{margin:0}</style></head><body><header><nav><a href=\"/\">Start</a>"
        "</nav></header><main><h1>Fahrräder &amp; Zubehör</h1>";
    std::size_t i = 0;
    while (html.size() < targetBytes) {
        // Takes the number before the increment, while the tabindex below uses `i` after it:
        // section 0 gets tabindex 1, section 1 gets 2 and section 2 gets 0.
        std::string n = std::to_string(i++);
        // Each section ends with a line break, so the next one starts a line; the line-start query
        // relies on that.
        html += "<section class=\"item\" id=\"s" + n + "\"><h2>Abschnitt " + n +
                "</h2><p>Preis 1.299,00 EUR, Lieferung in 2-3 Tagen. Kontakt: info" + n +
                "@example.org <span>Hinweis</span><br>weiter</p><a href=\"/p/" + n +
                "?ref=list\" title=\"Artikel\">Mehr</a><img src=\"/i/" + n +
                ".jpg\" alt=\"\"><input type=\"text\" name=\"q" + n + "\" tabindex=\"" + std::to_string(i % 3) +
                "\"><script>track(" + n + ");</script></section>\n";
    }
    return html + "</main><footer>Impressum</footer></body></html>";
}

// The best of five batches, so that other load on the machine disturbs the figure less.
template <class F>
double secondsPer(int rounds, F&& body) {
    // One untimed call first, so that buffers set up on first use do not count. In total the body
    // runs 1 + 5 * rounds times, which matters to callers that count inside it.
    body();
    double best = 1e300;
    for (int batch = 0; batch < 5; ++batch) {
        auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) body();
        // Divides by the rounds, so the result is the time of one call of the body whatever the
        // batch size.
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / rounds);
    }
    return best;
}

std::vector<CustomExtractionRule> twentyRules() {
    // Order and length both matter to main: it takes the entry at index 3 (@a11y-links) as its
    // single rule and divides by 19 for the rules added to it. The canonical rule finds nothing,
    // as the page has no link element, so a selector without a match is measured too.
    return {
        {"@a11y-html-lang", "html", CustomExtractionMode::attribute("lang"), 1},
        {"@a11y-html", "html", CustomExtractionMode::matchCount(), 1},
        {"@a11y-h1", "h1", CustomExtractionMode::matchCount(), 1},
        {"@a11y-links", "a[href]", CustomExtractionMode::outerHTML(), 500},
        {"@a11y-link-texts", "a[href]", CustomExtractionMode::innerText(), 500},
        {"@a11y-inputs", "input:not([type=hidden]):not([type=submit]):not([type=button]), select, textarea",
         CustomExtractionMode::outerHTML(), 200},
        {"@a11y-tabindex", "[tabindex]", CustomExtractionMode::outerHTML(), 200},
        {"@text", "body", CustomExtractionMode::innerText(), 1},
        {"@ld+json", "script[type=\"application/ld+json\"]", CustomExtractionMode::innerText(), 50},
        {"h2", "h2", CustomExtractionMode::innerText(), 100},
        {"prices", "section.item p", CustomExtractionMode::innerText(), 10},
        {"images", "img[src]", CustomExtractionMode::attribute("src"), 100},
        {"empty-alt", "img[alt=\"\"]", CustomExtractionMode::matchCount(), 1},
        {"canonical", "link[rel=canonical]", CustomExtractionMode::attribute("href"), 1},
        {"title", "head > title", CustomExtractionMode::innerText(), 1},
        {"nav-links", "nav a", CustomExtractionMode::attribute("href"), 50},
        {"sections", "main > section", CustomExtractionMode::matchCount(), 1},
        {"spans", "p span", CustomExtractionMode::innerText(), 20},
        {"ids", "[id^=s1]", CustomExtractionMode::attribute("id"), 20},
        {"odd", "section:nth-child(odd) h2", CustomExtractionMode::innerText(), 20},
    };
}

}  // namespace

int main() {
    // ---- Selector extraction on 100 KB.
    const std::string html = page(100 * 1024);
    const int rounds = 40;
    // Warm-up of the allocator: the first pages of a process pay for growing the heap.
    for (int i = 0; i < 30; ++i) {
        lxb_html_document_t* document = lxb_html_document_create();
        lxb_html_document_parse(document, reinterpret_cast<const lxb_char_t*>(html.data()), html.size());
        lxb_html_document_destroy(document);
    }
    CustomExtractor one;
    // This rule is also among the twenty, so the difference between the two timings comes from the
    // other 19.
    one.setRules({twentyRules()[3]});
    double oneRule = secondsPer(rounds, [&] { (void)one.extract(html); });
    CustomExtractor twenty;
    twenty.setRules(twentyRules());
    double twentyRulesTime = secondsPer(rounds, [&] { (void)twenty.extract(html); });
    // Timed after the extractors, with the allocator in the same warm state.
    double parseOnly = secondsPer(rounds, [&] {
        // Creating and destroying the document are part of the timed body, so the figure is the
        // full cost of having a parsed page once.
        lxb_html_document_t* document = lxb_html_document_create();
        lxb_html_document_parse(document, reinterpret_cast<const lxb_char_t*>(html.data()), html.size());
        lxb_html_document_destroy(document);
    });
    // The counter has been growing through all the timed calls, so only the difference around one
    // further call tells how many documents a page needs.
    std::uint64_t before = twenty.documentsBuilt();
    (void)twenty.extract(html);
    // A value of 1 means that all twenty rules shared one parsed document; a parse for each rule
    // would give 20.
    std::uint64_t parsesPerPage = twenty.documentsBuilt() - before;
    // An average over 19 rules of different kinds: 1.0 ms with one rule and 2.9 ms with twenty
    // give 0.1 ms for each added rule.
    double perAddedRule = (twentyRulesTime - oneRule) / 19.0;

    std::printf("selector extraction, page of %zu bytes\n", html.size());
    std::printf("  document parse alone:   %8.3f ms\n", parseOnly * 1e3);
    std::printf("  extract, 1 rule:        %8.3f ms  (parse + %.3f ms for the rule)\n", oneRule * 1e3,
                (oneRule - parseOnly) * 1e3);
    std::printf("  extract, 20 rules:      %8.3f ms\n", twentyRulesTime * 1e3);
    // Sets the cost of a rule against the parse: 0.1 ms beside a parse of 2 ms prints 5 %.
    std::printf("  each added rule:        %8.3f ms  (%.1f %% of the parse alone)\n", perAddedRule * 1e3,
                100.0 * perAddedRule / parseOnly);
    std::printf("  documents parsed per page with 20 rules: %llu (goal: 1)\n",
                static_cast<unsigned long long>(parsesPerPage));

    // ---- Custom search over 2 MB.
    const std::string big = page(2 * 1024 * 1024);
    std::vector<CustomSearchQuery> queries;
    // Fills in the two trailing values, 5 and 40, that all queries share, so that a call names
    // only what differs. The initialiser is positional and must follow the member order of
    // CustomSearchQuery.
    auto add = [&](std::string name, std::string pattern, CustomSearchSpace space, std::uint64_t options = 0) {
        queries.push_back({std::move(name), std::move(pattern), options, space, 5, 40});
    };
    add("email", "[\\w.+-]+@[\\w-]+\\.[a-z]{2,}", CustomSearchSpace::raw);
    // On "1.299,00 EUR" the first digits take 1, the repeated group takes .299, and the decimals,
    // the space and the currency follow.
    add("price", "\\d{1,3}(?:\\.\\d{3})*,\\d{2}\\s?EUR", CustomSearchSpace::text);
    add("tracking", "track\\(\\d+\\)", CustomSearchSpace::raw);
    // The phrase does not occur on the page, so this query measures a search that ends without a
    // hit.
    add("missing", "Lorem ipsum", CustomSearchSpace::text, CustomSearchOptions::caseInsensitive);
    add("links", "href=\"/p/\\d+", CustomSearchSpace::raw);
    add("words", "\\bLieferung\\b", CustomSearchSpace::text);
    // Matches tabindex 1 and 2 but not 0, thus two sections out of three.
    add("tabindex", "tabindex=\"[1-9]", CustomSearchSpace::raw);
    // Needs at least two digits, the last one a 5: section 15 matches and section 5 does not. The
    // digits are first taken greedily and one has to be given back, which exercises backtracking.
    add("heading", "Abschnitt \\d+5\\b", CustomSearchSpace::text);
    // With metacharacters ignored the dot stands for itself; as a pattern it would accept any
    // character in that place.
    add("literal", "1.299,00", CustomSearchSpace::raw, CustomSearchOptions::ignoreMetacharacters);
    // With anchors matching at lines, each section that follows a line break is found. The first
    // section comes directly after the heading on the same line and is not.
    add("line-start", "^<section", CustomSearchSpace::raw, CustomSearchOptions::anchorsMatchLines);
    std::vector<CustomSearchResult> results;
    // Far fewer rounds than for the extraction, as this page is about twenty times as large.
    const int searchRounds = 3;
    // The results of the last call are kept for the check that follows.
    double searchTime = secondsPer(searchRounds, [&] { results = CustomSearch::run(queries, big); });
    int tripped = 0;
    // A query that carries both marks still counts once.
    for (const auto& result : results) tripped += (result.invalidPattern || result.rejectedAsUnsafe) ? 1 : 0;
    double megabytes = static_cast<double>(big.size()) / (1024.0 * 1024.0);
    std::printf("custom search, 10 queries over %.2f MB\n", megabytes);
    // The second rate counts the page once for each query: 2 MB in 0.1 s is 20 MB/s for the set
    // and 200 MB/s per query.
    std::printf("  %.3f s per page, %.1f MB/s for all 10 queries (%.1f MB/s per query)\n", searchTime,
                megabytes / searchTime, 10.0 * megabytes / searchTime);
    std::printf("  queries ended as invalid or unsafe: %d (goal: 0; the time limit must not trip sound patterns)\n",
                tripped);

    // ---- The guard.
    const std::vector<std::string> patterns{
        "(a+)+", "(\\w+\\s?)+", "(a|ab)*", "(a*b)*", "a+b+", "(ab|cd)+", "(x+x+)+", "(?:a|b)+",
        "[\\w.+-]+@[\\w-]+\\.[a-z]{2,}", "\\d{1,3}(?:\\.\\d{3})*,\\d{2}\\s?EUR", "<h1[^>]*>(.*?)</h1>",
        "(?i)(foo|bar|baz)+qux", "^\\s*(#|//).*$", "((ab)*c)+d",
    };
    // Both counters run over each call that secondsPer makes: 1 + 5 * 20 rounds of 100 passes over
    // 14 patterns are 141,400 calls. A pattern flagged every time therefore adds 10,100 to
    // `flagged`.
    std::size_t calls = 0;
    int flagged = 0;
    double guardTime = secondsPer(20, [&] {
        // A hundred passes per round make the round long compared with the resolution of the
        // clock.
        for (int r = 0; r < 100; ++r) {
            for (const auto& pattern : patterns) {
                flagged += CatastrophicPatternDetector::looksCatastrophic(pattern) ? 1 : 0;
                ++calls;
            }
        }
    });
    // guardTime is the time of one round, so the rate needs the patterns of one round: 14 * 100 =
    // 1400.
    double perRound = static_cast<double>(patterns.size()) * 100.0;
    std::printf("pattern guard: %.0f patterns/s (%zu calls timed, %d flagged)\n", perRound / guardTime, calls, flagged);
    // Only the two checks that do not depend on the machine decide the exit status: one document
    // per page and no query ended as invalid or unsafe. The timings are printed for the reader.
    return parsesPerPage == 1 && tripped == 0 ? 0 : 1;
}
