// The page worker's throughput on one 100 KB HTML page served by an in-memory transport, with
// no rendering: pages per second through CrawlWorker::handle beside the goal, and beside the
// HTML extractor alone on the same bytes (extraction should take most of a page's time).
//
//   bench_page_worker [pages]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <TesselParse/HTMLExtractor.h>

#include "../../Tests/TesselEngineTests/WorkerFakes.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tessel;

// typicalPage picks from these 22 entries with a literal `% 22`, so that number has to change
// together with the list.
const char* const kWords[] = {"Das", "Unternehmen", "bietet", "Beratung", "für", "Kunden", "in", "Berlin",
                              "und", "München", "Qualität", "schnell", "Lösungen", "digital", "Service",
                              "Preise", "Angebot", "Produkte", "über", "Jahre", "Erfahrung", "Team."};

// A shop-like page: full head, navigation, article text with inline links, images, footer.
std::string typicalPage(std::size_t bytes) {
    std::string html =
        "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\">"
        "<title>Synthetische Seite für den Durchsatz</title>"
        "<meta name=\"description\" content=\"Eine lange Beschreibung der Seite für Suchmaschinen.\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<link rel=\"canonical\" href=\"/artikel/seite\"><link rel=\"stylesheet\" href=\"/css/main.css\">"
        "<meta property=\"og:title\" content=\"Seite\"></head><body><nav>";
    // Forty links that do not depend on the page size, a fixed share of the outlinks.
    for (int i = 0; i < 40; ++i) html += "<a href=\"/kategorie/" + std::to_string(i) + "\">Kategorie " + std::to_string(i) + "</a>";
    html += "</nav><main><h1>Überschrift der Seite</h1>";
    unsigned seed = 12345;
    // A small linear congruential generator. Unsigned overflow wraps by definition, and the shift
    // takes 15 of the upper bits (0 to 32767), since the low bits of such a generator repeat after
    // short periods.
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    int paragraph = 0;
    // Stops once fewer than 2000 bytes remain, which leaves room for a typical paragraph of 120
    // short words and the footer, so the page ends near the requested size.
    while (html.size() + 2000 < bytes) {
        html += "<h2>Abschnitt " + std::to_string(paragraph) + "</h2><p>";
        for (int w = 0; w < 120; ++w) {
            // One word in 25 becomes a link, on average about five in a paragraph of 120 words.
            if (next() % 25 == 0) {
                html += "<a href=\"/artikel/" + std::to_string(next()) + "\">" + kWords[next() % 22] + "</a> ";
            } else {
                html += kWords[next() % 22];
                html += ' ';
            }
        }
        html += "</p>";
        // Paragraphs 0, 4, 8 and so on are followed by an image.
        if (paragraph % 4 == 0) html += "<img src=\"/bilder/" + std::to_string(paragraph) + ".jpg\" alt=\"Bild\">";
        ++paragraph;
    }
    html += "</main><footer><a href=\"/impressum\">Impressum</a></footer></body></html>";
    return html;
}

// Stands at the end of the worker's path and keeps only sums, so storing rows adds nothing to the
// measured time.
class CountingSink : public engine::WorkerSink {
public:
    void ingest(store::URLStore::Incoming&& row, engine::FetchOutcome&& outcome) override {
        rows += 1;
        links += outcome.outlinks;
        // Counts rows that arrived with a title; main compares this with the number of rows to
        // decide the exit status.
        titles += row.title.empty() ? 0 : 1;
    }
    void recordBrokenRewrite(const engine::URLRewriteEngine::BrokenRewrite&) override {}
    long rows = 0;
    long links = 0;
    long titles = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for text that is not a number. Raising that and negative values to 1 keeps the
    // divisions by `pages` below valid.
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const std::string body = typicalPage(100 * 1024);
    const std::string address = "https://example.com/artikel/seite";

    auto configuration = engine::CrawlConfiguration::site("https://example.com/", false, 100'000, 50,
                                                          engine::CrawlConfiguration::Duration(0), 1);
    engine::test::WorkerRig rig(configuration);
    // The item built below must carry this same address, since the fake transport holds the page
    // under it.
    rig.fakeTransport->on(address, engine::test::html(body));
    engine::CrawlWorker worker = rig.worker();
    // Built once before the loops, so the cost of preparing the headers is not counted per page.
    const auto headers = configuration.requestHeaders();
    const engine::URLFrontier::Item item{engine::test::parseURL(address), 1, false};
    CountingSink sink;

    // Warm-up: first frontier offers, first extractor buffers.
    for (int i = 0; i < 20; ++i) worker.handle(item, headers, sink);

    // The clock starts after the warm-up, but the sink does not start afresh: its sums cover the
    // 20 warm-up pages as well.
    const auto start = Clock::now();
    for (int i = 0; i < pages; ++i) worker.handle(item, headers, sink);
    const double handleSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    parse::HTMLExtractor extractor;
    std::int64_t words = 0;
    const auto extractStart = Clock::now();
    // Adding up the word counts uses every result, so the extraction cannot be optimised away.
    // Each pass reads the same bytes, so dividing by `pages` gives the count of one page.
    for (int i = 0; i < pages; ++i) words += extractor.extract(std::string_view(body)).wordCount;
    const double extractSeconds = std::chrono::duration<double>(Clock::now() - extractStart).count();

    const double handleRate = pages / handleSeconds;
    const double extractRate = pages / extractSeconds;
    // The links are divided by the sink's own row count, not by `pages`, because the warm-up pages
    // are in both sums. Without any row the figure is 0 instead of a division by zero.
    std::printf("page: %zu bytes, %ld outlinks per page, %lld words\n", body.size(),
                sink.rows ? sink.links / sink.rows : 0L, static_cast<long long>(words / pages));
    // 300 pages per second leave about 3.3 ms for each page. A missed goal is printed but does not
    // change the exit status.
    std::printf("%-44s %10.0f pages/s   goal >= 300 pages/s per worker   %s\n", "CrawlWorker::handle (fake transport)",
                handleRate, handleRate >= 300 ? "ok" : "MISSED");
    std::printf("%-44s %10.0f pages/s\n", "HTMLExtractor::extract alone", extractRate);
    // Both loops handle the same number of pages, so the times compare directly: 3 s of extraction
    // against 4 s of handling gives 75 %.
    std::printf("%-44s %10.0f %%   (extraction should dominate)\n", "extraction share of handle",
                100.0 * extractSeconds / handleSeconds);
    // The exit status tests the work, not the speed: it is 1 as soon as one ingested row came
    // without a title.
    return sink.titles == sink.rows ? 0 : 1;
}
