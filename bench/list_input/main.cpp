// Parsing a list crawl's text, printed beside its goals:
// - 100,000 lines (a migration list: most lines name a target, some do not, a few comments,
//   blank and broken lines): best time beside 200 ms;
// - 200,000 lines of the same mix: best time beside 400 ms, and the ratio to the 100,000-line
//   time beside 2 (the parse is one pass, so the time grows linearly).
// Each figure twice: first with the allocator's defaults, where every run's entries land in
// freshly mapped pages (in a virtual machine the page faults can cost more than the parse),
// then with the heap kept between runs, which is the parse's own time.
// Run by hand from a release build: build/app/bin/bench_list_input
#include <malloc.h>

#include <cstdio>
#include <string>

#include <ListMode/ListCrawlInput.h>
#include "common/BenchSupport.h"

namespace {

std::string listText(int lines) {
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 80);
    for (int i = 0; i < lines; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 20) {
        case 0: text += "# Abschnitt " + n + "\n"; break;
        case 1: text += "\n"; break;
        case 2: text += "alt/ohne-schema/" + n + "\n"; break;
        case 3:
        case 4:
        case 5: text += "https://www.alt-shop.example/produkte/artikel-" + n + "?farbe=rot\n"; break;
        case 6: text += "https://www.alt-shop.example/p/" + n + "\thttps://shop.example/produkt/" + n + "\r\n"; break;
        case 7: text += "https://www.alt-shop.example/k/" + n + ",https://shop.example/kategorie/" + n + "\n"; break;
        default:
            text += "  https://www.alt-shop.example/seite/" + n + "  ->  https://shop.example/neu/seite-" + n + "/\n";
            break;
        }
    }
    return text;
}

double parseMs(const std::string& text, std::size_t& entries) {
    return tessel::bench::bestMs([&] { entries = pelmora::ListCrawlInput::parse(text).entries.size(); }, 5);
}

void report(const char* memory, const std::string& small, const std::string& large) {
    std::size_t smallEntries = 0;
    std::size_t largeEntries = 0;
    const double smallMs = parseMs(small, smallEntries);
    const double largeMs = parseMs(large, largeEntries);
    const double ratio = largeMs / smallMs;
    std::printf("[%s] parse 100000 Zeilen (%zu Einträge): %.1f ms, Ziel <= 200 ms: %s\n", memory, smallEntries,
                smallMs, tessel::bench::verdict(smallMs, 200));
    std::printf("[%s] parse 200000 Zeilen (%zu Einträge): %.1f ms, Ziel <= 400 ms: %s\n", memory, largeEntries,
                largeMs, tessel::bench::verdict(largeMs, 400));
    std::printf("[%s] Verhältnis 200000/100000: %.2f, Ziel <= 2.2 (linear): %s\n", memory, ratio,
                tessel::bench::verdict(ratio, 2.2));
}

}  // namespace

int main() {
    const std::string small = listText(100'000);
    const std::string large = listText(200'000);
    report("frische Seiten", small, large);
    // Keep freed memory in the heap: no unmapping after a run, no trimming of its top.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    report("warmer Heap", small, large);
    return 0;
}
