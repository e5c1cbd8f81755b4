// Structured-data reading speed and memory:
//   Microdata and RDFa (each scanning on its own) over a 2 MB page, in MB/s;
//   JSON-LD over a 500 KB block, in MB/s;
//   peak memory for pages of 2,000, 20,000 and 100,000 unclosed <li>, side by side, to show
//   that it grows linearly with the page.
// Run by hand from a release build: build/app/bin/bench_schema_parsing
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "TesselSchema/HTMLScanner.h"
#include "TesselSchema/JSONLD.h"
#include "TesselSchema/Microdata.h"
#include "TesselSchema/RDFa.h"

// Heap accounting for the memory figures: every allocation of the program passes here.
std::size_t heapInUse = 0;
// High-water mark of heapInUse, which peakKilobytes() resets before a measurement. Both counters
// are plain integers without locking, so the accounting relies on allocations coming from one
// thread at a time.
std::size_t heapPeak = 0;

// Replaces the global allocator. The array forms are not replaced here, since their library
// defaults forward to these functions.
void* operator new(std::size_t size) {
    // malloc(0) may return null, which would look like a failure on the next line, while operator
    // new must return a non-null pointer even for size 0.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    // Counts the usable size of the block, not the requested size. Delete can ask malloc for the
    // same figure again, so no size has to be stored with the block and the two sides cancel out
    // exactly.
    heapInUse += malloc_usable_size(memory);
    heapPeak = std::max(heapPeak, heapInUse);
    return memory;
}
void operator delete(void* memory) noexcept {
    if (memory == nullptr) return;
    // The size must be read before free(), because the pointer is no longer valid afterwards.
    heapInUse -= malloc_usable_size(memory);
    std::free(memory);
}
// The compiler may pick this sized form for ordinary deletes. It drops the size and forwards, so
// that the subtraction still uses the usable size that was added.
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }

namespace {

using Clock = std::chrono::steady_clock;
using namespace tessel::schema;

// Marks up the same elements with Microdata and RDFa attributes, so both readers find equivalent
// data in one page. Growth is by whole articles, so the result is somewhat longer than targetBytes
// and is never cut inside a tag.
std::string productPage(std::size_t targetBytes) {
    std::string html = "<!DOCTYPE html><html lang=\"de\"><head><title>Katalog</title>"
                       "<meta name=\"description\" content=\"Alle Produkte\"></head>"
                       "<body vocab=\"https://schema.org/\"><nav><ul><li><a href=\"/\">Start</a><li><a href=\"/k\">Katalog</a></ul></nav>"
                       "<main itemscope itemtype=\"https://schema.org/ItemList\" typeof=\"ItemList\">";
    for (int k = 0; html.size() < targetBytes; ++k) {
        const std::string n = std::to_string(k);
        html += "<article class=\"card\" itemprop=\"itemListElement\" itemscope itemtype=\"https://schema.org/Product\" "
                "property=\"itemListElement\" typeof=\"Product\" id=\"p" + n + "\">"
                "<h2 itemprop=\"name\" property=\"name\">Produkt " + n + "</h2>"
                "<img src=\"/img/" + n + ".jpg\" alt=\"Bild von Produkt " + n + "\" itemprop=\"image\" property=\"image\">"
                "<p class=\"desc\" itemprop=\"description\" property=\"description\">Ein solides Produkt mit "
                "<b>vielen</b> Eigenschaften, gefertigt aus Holz &amp; Stahl, Lieferung in 3 Tagen.</p>"
                "<div itemprop=\"offers\" itemscope itemtype=\"https://schema.org/Offer\" property=\"offers\" typeof=\"Offer\">"
                "<span itemprop=\"price\" property=\"price\">" + std::to_string(10 + k % 90) + ".99</span>"
                "<meta itemprop=\"priceCurrency\" property=\"priceCurrency\" content=\"EUR\"></div>"
                "<a href=\"/p/" + n + "\" class=\"more\">Details ansehen</a><!-- Karte " + n + " --></article>\n";
    }
    html += "</main><footer><p>Impressum</p></footer></body></html>";
    return html;
}

// Builds one @graph array of products, again by whole entries, so the text stays valid JSON and
// ends slightly above targetBytes. A comma goes before each entry except the first.
std::string jsonLDBlock(std::size_t targetBytes) {
    std::string text = R"({"@context":"https://schema.org","@graph":[)";
    for (int k = 0; text.size() < targetBytes; ++k) {
        const std::string n = std::to_string(k);
        if (k > 0) text += ',';
        text += R"({"@type":"Product","@id":"https://shop.example/p/)" + n + R"(","name":"Produkt )" + n +
                R"(","description":"Ein solides Produkt mit vielen Eigenschaften \u00fcberall","sku":)" + n +
                R"(,"image":["https://shop.example/img/)" + n + R"(.jpg"],"brand":{"@type":"Brand","name":"Marke"},)"
                R"("offers":{"@type":"Offer","price":19.99,"priceCurrency":"EUR","availability":"https://schema.org/InStock"},)"
                R"("aggregateRating":{"@type":"AggregateRating","ratingValue":4.5,"reviewCount":)" + n + R"(}})";
    }
    text += "]}";
    return text;
}

// Best of several runs, in MB/s.
template <class Work>
double throughput(std::size_t bytes, int runs, Work work) {
    // The fastest run counts because interruptions can only make a run slower. MB is 10^6 bytes:
    // 2,000,000 bytes in 0.02 s give 100 MB/s.
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, static_cast<double>(bytes) / 1e6 / seconds);
    }
    return best;
}

// Neither the <li> elements nor the <ul> get an end tag, so a reader has to close each entry
// itself or carry it along to the end of the page. Only the <ul> opens an item.
std::string unclosedList(int items) {
    std::string html = R"(<ul itemscope itemtype="https://schema.org/ItemList" vocab="https://schema.org/" typeof="ItemList">)";
    for (int k = 0; k < items; ++k) {
        html += R"(<li itemprop="itemListElement" property="itemListElement">Eintrag )" + std::to_string(k) + " mit Text";
    }
    return html;
}

// Peak heap bytes in use while both readers scan the page, above what was in use before.
long peakKilobytes(int items) {
    const std::string html = unclosedList(items);
    // Taken after the page is built, so the page's own text is not part of the result. Setting the
    // peak to the same value discards earlier peaks and keeps the difference below from going
    // negative.
    const std::size_t before = heapInUse;
    heapPeak = before;
    // The parse result is a temporary that is freed at the end of the statement, before the RDFa
    // pass begins. The peak is therefore the larger of the two passes, not their sum.
    std::size_t nodes = Microdata::parse(html).size();
    nodes += RDFa::parse(html).size();
    // The one list is expected once from each reader; any other total means the page was not read
    // as intended, and -1 is returned instead of a figure.
    if (nodes != 2) return -1;  // one list item per reader
    return static_cast<long>((heapPeak - before) / 1024);
}

}  // namespace

int main() {
    const std::string page = productPage(2'000'000);
    std::size_t microdataNodes = 0;
    std::size_t rdfaNodes = 0;
    const double microdata = throughput(page.size(), 5, [&] { microdataNodes = Microdata::parse(page).size(); });
    const double rdfa = throughput(page.size(), 5, [&] { rdfaNodes = RDFa::parse(page).size(); });
    // The page is scanned twice per run but its bytes count once, so two readers at 100 MB/s each
    // would show about 50 MB/s here.
    const double both = throughput(page.size(), 5, [&] {
        microdataNodes = Microdata::parse(page).size();
        rdfaNodes = RDFa::parse(page).size();
    });
    std::printf("Microdata over %.2f MB page: %8.1f MB/s (%zu items)   goal: none set, recorded for comparison\n",
                page.size() / 1e6, microdata, microdataNodes);
    std::printf("RDFa      over %.2f MB page: %8.1f MB/s (%zu items)   goal: none set, recorded for comparison\n",
                page.size() / 1e6, rdfa, rdfaNodes);
    std::printf("Microdata + RDFa, same page: %8.1f MB/s                 goal: none set, recorded for comparison\n", both);

    const std::string block = jsonLDBlock(500'000);
    std::size_t jsonNodes = 0;
    const double jsonld = throughput(block.size(), 10, [&] { jsonNodes = JSONLD::parse(block).nodes.size(); });
    std::printf("JSON-LD   over %.2f MB block: %8.1f MB/s (%zu items)  goal: none set, recorded for comparison\n",
                block.size() / 1e6, jsonld, jsonNodes);

    std::printf("\nPeak memory of Microdata + RDFa over unclosed <li> (goal: linear growth, bytes per <li> about constant)\n");
    std::printf("%12s %12s %14s %14s\n", "<li>", "page KB", "peak heap KB", "bytes/<li>");
    std::vector<double> perItem;
    for (int items : {2'000, 20'000, 100'000}) {
        const long peak = peakKilobytes(items);
        // Converts whole KB back to bytes: a peak of 2,000 KB for 2,000 entries is 1,024 bytes per
        // <li>.
        const double bytesPerItem = peak * 1024.0 / items;
        perItem.push_back(bytesPerItem);
        // The page is built a second time only to print its size. This happens after the peak was
        // taken, so it does not affect the figure.
        std::printf("%12d %12zu %14ld %14.0f\n", items, unclosedList(items).size() / 1024, peak, bytesPerItem);
    }
    // Compares the 100,000 page with the 20,000 one; the 2,000 page is printed but not judged, and
    // the lower bound of 1.0 prevents a division by zero. Linear growth gives a ratio near 1,
    // while quadratic growth would give about 5 for five times the entries, so 1.5 separates the
    // two.
    const double ratio = perItem.back() / std::max(perItem[1], 1.0);
    std::printf("bytes/<li> at 100,000 vs 20,000: %.2fx -> %s\n", ratio,
                ratio < 1.5 ? "linear (goal met)" : "grows faster than linear (goal missed)");
    return 0;
}
