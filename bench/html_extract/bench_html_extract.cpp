// Extraction throughput beside the raw lexbor tokenizer on the same bytes, and heap
// allocations per page once the buffers are warm.
//
//   bench_html_extract [seconds-per-figure]
//   bench_html_extract --dir DIR [--rounds N]
//   bench_html_extract --digest DIR
//
// The second form extracts every .html/.htm file under DIR (read into memory first) N times
// (default 1) with one extractor, as a crawl worker does, and prints pages, bytes and processor
// time per page; under `valgrind --tool=callgrind --toggle-collect='*extractAll*'` it gives the
// extractor's instructions per page over a real document tree. The third prints one digest of
// every field extracted from every file under DIR and from the synthetic pages, so that two
// builds can be shown to extract the same.
//
// Goals: extraction at least half the tokenizer's MB/s; no allocation per page in the
// streaming layer after warm-up; HTMLExtractor::extract allocates only its result (arrays
// sized up front and texts too long for the string's inline buffer).
#include <CLexbor/CLexbor.h>
#include <lexbor/core/base.h>
#include <lexbor/core/lexbor.h>
#include <lexbor/html/tokenizer.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "TesselParse/HTMLExtractor.h"

namespace {

// Counts the malloc, realloc and calloc calls lexbor makes through the hooks below, while frees
// are not counted. Relaxed order is enough because a reader needs just the total, and no other
// data is published through it.
std::atomic<long> lexborAllocations{0};
// Counts calls of the replaced operator new further down. That operator and the lexbor hooks each
// call std::malloc directly, so no allocation lands in both counters and runPage can report the
// two layers apart.
std::atomic<long> cppAllocations{0};

void* countMalloc(size_t size) {
    lexborAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
// A realloc counts as one allocation even when the block grows in place, so a buffer that still
// grows after warm-up shows up in the figures.
void* countRealloc(void* p, size_t size) {
    lexborAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(p, size);
}
void* countCalloc(size_t n, size_t size) {
    lexborAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::calloc(n, size);
}
// Hands blocks back to std::free, which matches the std::malloc family used by the three counting
// hooks. The four functions are installed together and have to stay a matching set.
void countFree(void* p) { std::free(p); }

// The list mixes multi-byte UTF-8 letters, an abbreviation with inner dots and words ending in
// sentence punctuation, so the generated text is more than plain ASCII words and contains sentence
// ends.
const char* const kWords[] = {
    "Das", "Unternehmen", "bietet", "Beratung", "für", "Kunden", "in", "Berlin", "und", "München",
    "Qualität", "schnell", "Lösungen", "digital", "Service", "z.B.", "Preise", "Angebot",
    "Produkte", "über", "Jahre", "Erfahrung", "Team", "Kontakt", "heute!", "Fragen?", "Ende."};

// A linear congruential generator with a fixed seed. Each page builder creates its own instance,
// so it starts from the same state on every run, whatever was built before.
struct Random {
    unsigned seed = 12345;
    unsigned next() {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; a signed seed
        // would make the overflow undefined.
        seed = seed * 1103515245u + 12345u;
        // Drops the low 16 bits, which repeat with short periods in a generator of this kind, and
        // keeps 15 bits: the result lies between 0 and 32767.
        return (seed >> 16) & 0x7fff;
    }
    const char* word() { return kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))]; }
};

// Builds one paragraph by drawing for each word whether it becomes a link, bold or plain. The
// second test draws a new number and runs just when the first fails, so about 1 word in 17 is a
// link and about 16/17 * 1/23, or 4 %, is bold.
std::string paragraph(Random& random, int words) {
    std::string p = "<p class=\"article__text\">";
    for (int w = 0; w < words; w++) {
        if (random.next() % 17 == 0) {
            p += "<a href=\"/artikel/" + std::to_string(random.next()) + "\" title=\"Artikel\">";
            p += random.word();
            p += "</a> ";
        } else if (random.next() % 23 == 0) {
            p += "<strong>";
            p += random.word();
            p += "</strong> ";
        } else {
            p += random.word();
            p += ' ';
        }
    }
    return p + "</p>\n";
}

// The frame is split over three pieces that have to stay balanced: this one leaves body open,
// header() opens main and article, and kFooter closes all three. Changing a tag in one piece means
// changing its partner.
const char* const kHead =
    "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\">"
    "<title>Synthetische Seite für den Durchsatz</title>"
    "<meta name=\"description\" content=\"Eine lange Beschreibung der Seite für Suchmaschinen.\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<meta property=\"og:title\" content=\"Synthetisch\"><meta property=\"og:image\" content=\"/og.jpg\">"
    "<link rel=\"canonical\" href=\"https://example.com/seite\"><link rel=\"preload\" as=\"font\" "
    "href=\"/fonts/sans.woff2\" crossorigin><link rel=\"stylesheet\" href=\"/css/site.css?v=12\">"
    "<link rel=\"alternate\" hreflang=\"en\" href=\"/en/seite\"><link rel=\"icon\" href=\"/favicon.ico\">"
    "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Article\","
    "\"headline\":\"Synthetisch\",\"author\":{\"@type\":\"Person\",\"name\":\"Team\"}}</script>"
    "<script src=\"/js/app.js\" defer></script><style>body{margin:0;font-family:sans-serif}"
    ".nav__item a{color:#333;text-decoration:none}.card{display:flex;gap:1rem}</style></head>"
    "<body class=\"page page--article\">";

std::string header(Random& random) {
    std::string h = "<header class=\"site-header\"><div class=\"container\"><a class=\"logo\" href=\"/\">"
                    "<svg viewBox=\"0 0 24 24\" width=\"24\" height=\"24\"><path d=\"M12 2L2 7l10 5 10-5-10-5z"
                    "M2 17l10 5 10-5M2 12l10 5 10-5\"/></svg></a><nav class=\"main-navigation\"><ul class=\"nav\">";
    // The 24 navigation entries have fixed targets and draw just their link text, so each page
    // carries the same navigation links.
    for (int i = 0; i < 24; i++) {
        h += "<li class=\"nav__item\"><a class=\"nav__link\" href=\"/bereich/" + std::to_string(i) +
             "\" data-track=\"nav\">" + random.word() + "</a></li>";
    }
    return h + "</ul></nav></div></header><main class=\"container\"><article class=\"article\">"
               "<h1 class=\"article__title\">Überschrift der Seite</h1>";
}

std::string teasers(Random& random, int block) {
    std::string t = "<section class=\"teasers\"><h2 class=\"section__title\">Abschnitt " + std::to_string(block) +
                    "</h2><div class=\"grid grid--3\">";
    for (int i = 0; i < 3; i++) {
        // The ids continue from block to block: block 1 gives 3, 4, 5 and block 2 gives 6, 7, 8.
        // The article links and image paths of the cards therefore do not repeat within a page.
        std::string id = std::to_string(block * 3 + i);
        t += "<div class=\"card card--teaser\" data-id=\"" + id + "\"><a class=\"card__link\" href=\"/artikel/" + id +
             "\"><picture><source type=\"image/webp\" srcset=\"/bilder/" + id + "-400.webp 400w, /bilder/" + id +
             "-800.webp 800w\"><img class=\"card__image\" src=\"/bilder/" + id + "-400.jpg\" alt=\"Bild " + id +
             "\" width=\"400\" height=\"300\" loading=\"lazy\"></picture><h3 class=\"card__title\">" +
             random.word() + " " + random.word() + "</h3></a><p class=\"card__text\">" + random.word() + " " +
             random.word() + " " + random.word() + "</p></div>";
    }
    return t + "</div></section>\n";
}

// The script holds a bare "<" in a comparison, which has to be read as script data and not as the
// start of a tag.
const char* const kFooter =
    "</article></main><footer class=\"site-footer\"><div class=\"container\"><ul class=\"footer-links\">"
    "<li><a href=\"/impressum\">Impressum</a></li><li><a href=\"/datenschutz\">Datenschutz</a></li>"
    "<li><a href=\"/kontakt\">Kontakt</a></li></ul></div></footer>"
    "<script>window.dataLayer = window.dataLayer || []; function gtag(){dataLayer.push(arguments);} "
    "if (a < b) { gtag('js', new Date()); }</script></body></html>";

// A deterministic content page of about `targetBytes`, built like a site's article page:
// head with metadata, scripts and styles, a navigation, article paragraphs alternating with
// teaser cards (pictures, links, classes), and a footer. About a quarter of it is text.
std::string syntheticPage(size_t targetBytes) {
    Random random;
    std::string html = std::string(kHead) + header(random);
    const std::string footer = kFooter;
    int block = 0;
    // The footer is counted in advance, and the size is tested before each addition. The page
    // therefore ends at or above the target, by less than one paragraph and one teaser block, and
    // a target smaller than the frame yields the frame alone.
    while (html.size() + footer.size() < targetBytes) {
        // Draws between 40 and 69 words.
        html += paragraph(random, 40 + static_cast<int>(random.next() % 30));
        // The counter is raised before use, so the blocks are numbered from 1.
        html += teasers(random, ++block);
    }
    return html + footer;
}

// The same frame with nothing but paragraphs in the article: about three quarters text.
std::string textDensePage(size_t targetBytes) {
    Random random;
    std::string html = std::string(kHead) + header(random);
    const std::string footer = kFooter;
    while (html.size() + footer.size() < targetBytes) {
        // Draws between 40 and 99 words; with no teaser blocks in between, markup stays a small
        // share of the page.
        html += paragraph(random, 40 + static_cast<int>(random.next() % 60));
    }
    return html + footer;
}

// Does no work of its own, so the baseline figure is the cost of tokenizing alone. Handing the
// token back lets the tokenizer carry on with it.
lxb_html_token_t* emptyCallback(lxb_html_tokenizer_t*, lxb_html_token_t* token, void*) { return token; }

// Processor time of this thread, so that other work on the machine does not count.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The best of several timed batches, in MB/s.
template <class Run>
double megabytesPerSecond(size_t bytes, double seconds, Run run) {
    // These runs are not timed. They let the buffers of a reused tokenizer or extractor grow to
    // the page's size, and the allocation counts in runPage depend on that as well.
    for (int i = 0; i < 3; i++) run();  // warm-up
    double best = 0;
    const int batches = 5;
    for (int batch = 0; batch < batches; batch++) {
        long rounds = 0;
        double start = threadSeconds();
        double elapsed = 0;
        // Each batch makes at least one run and goes on until it has used its fifth of the time.
        // With seconds above zero, elapsed is therefore above zero when the rate divides by it.
        do {
            run();
            ++rounds;
            elapsed = threadSeconds() - start;
        } while (elapsed < seconds / batches);
        // For example, 400 rounds over 102,400 bytes in 0.2 s are 40.96 million bytes, or 204.8
        // MB/s; a megabyte is 10^6 bytes here.
        double rate = static_cast<double>(bytes) * static_cast<double>(rounds) / elapsed / 1e6;
        // Disturbances such as cold caches can only slow a batch down, so the fastest one is
        // closest to the code's own cost.
        if (rate > best) best = rate;
    }
    return best;
}

// Works out how many allocations the result itself justifies, by walking the finished page.
// runPage compares this number with the count it measured, so a new text or array in ExtractedPage
// has to be added here too.
size_t heapTexts(const tessel::parse::ExtractedPage& page) {
    // Texts that do not fit the string's inline buffer need one allocation each.
    const size_t inlineCapacity = std::string().capacity();
    size_t count = 0;
    auto add = [&](const std::optional<std::string>& text) {
        // An absent text costs nothing, and a text that exactly fills the inline buffer still
        // fits. With a capacity of 15, a text of 15 bytes adds nothing and one of 16 adds one.
        if (text && text->size() > inlineCapacity) ++count;
    };
    for (const auto* field : {&page.title, &page.metaDescription, &page.canonical, &page.metaRobots, &page.h1,
                              &page.h2, &page.metaKeywords, &page.lang, &page.baseHref, &page.viewport,
                              &page.charset, &page.ampHTMLHref, &page.ogTitle, &page.ogDescription, &page.ogImage,
                              &page.twitterTitle, &page.twitterDescription, &page.twitterImage}) {
        add(*field);
    }
    for (const auto& link : page.links) {
        // The address is a plain string, so it is tested directly instead of through add, which
        // takes an optional.
        if (link.url.size() > inlineCapacity) ++count;
        add(link.anchorText);
        add(link.hreflang);
    }
    for (const auto& issue : page.headIssues) add(issue.tagName);
    for (const auto& link : page.uncrawlableLinks) {
        add(link.tagName);
        add(link.value);
    }
    for (const auto& issue : page.formIssues) add(issue.action);
    for (const auto& image : page.images) {
        add(image.src);
        add(image.loading);
        add(image.format);
    }
    // Each non-empty array counts as a single allocation, which holds only if it is sized before
    // it is filled. A page with links and images but no issues gives 2.
    size_t arrays = !page.links.empty() + !page.headIssues.empty() + !page.uncrawlableLinks.empty() +
                    !page.formIssues.empty() + !page.images.empty();
    return count + arrays;
}

// Measures the same bytes at three levels: the bare tokenizer, the C extraction layer and the C++
// front end. The first speed is the divisor for the other two, and the allocation counts are taken
// after the timed runs, when the buffers are warm.
void runPage(const char* label, const std::string& html, double seconds) {
    const auto* bytes = reinterpret_cast<const lxb_char_t*>(html.data());
    const size_t size = html.size();

    lxb_html_tokenizer_t* tkz = lxb_html_tokenizer_create();
    // A failed call aborts here and below, since a speed taken from an incomplete run would say
    // nothing.
    if (lxb_html_tokenizer_init(tkz) != LXB_STATUS_OK) std::abort();
    lxb_html_tokenizer_callback_token_done_set(tkz, emptyCallback, nullptr);
    double tokenizer = megabytesPerSecond(size, seconds, [&] {
        // The one tokenizer is reused for each run, so the state left by the previous page has to
        // be cleared before begin.
        lxb_html_tokenizer_clean(tkz);
        if (lxb_html_tokenizer_begin(tkz) != LXB_STATUS_OK) std::abort();
        if (lxb_html_tokenizer_chunk(tkz, bytes, size) != LXB_STATUS_OK) std::abort();
        if (lxb_html_tokenizer_end(tkz) != LXB_STATUS_OK) std::abort();
    });
    lxb_html_tokenizer_destroy(tkz);

    tessel_extractor_t* extractor = tessel_extractor_new();
    double layer = megabytesPerSecond(size, seconds, [&] {
        tessel_result_t result{};
        if (tessel_extract(extractor, bytes, size, &result) != TESSEL_OK) std::abort();
    });

    // Allocations of the streaming layer (its own buffers and lexbor's) once warm.
    const int pages = 20;
    // The extractor is the one just timed on this page, so its buffers already have their size. A
    // new extractor here would count its own first growth.
    long before = lexborAllocations.load();
    for (int i = 0; i < pages; i++) {
        tessel_result_t result{};
        if (tessel_extract(extractor, bytes, size, &result) != TESSEL_OK) std::abort();
    }
    // An average over 20 pages, but the goal below is tested against exactly zero: a single
    // allocation gives 0.05 and already counts as missed.
    double layerAllocations = static_cast<double>(lexborAllocations.load() - before) / pages;
    tessel_extractor_free(extractor);

    tessel::parse::HTMLExtractor front;
    // Besides giving the speed, these runs warm up front, so the counts that follow do not include
    // its first buffers.
    double frontSpeed = megabytesPerSecond(size, seconds, [&] { (void)front.extract(html); });
    long cppBefore = cppAllocations.load();
    long lexborBefore = lexborAllocations.load();
    // Exactly one extraction lies between the two readings of the counters. The page is built in
    // place from the return value, so no copy adds allocations.
    tessel::parse::ExtractedPage page = front.extract(html);
    long frontAllocations = cppAllocations.load() - cppBefore;
    long frontLayerAllocations = lexborAllocations.load() - lexborBefore;
    // Called after both counters have been read, so nothing it does can enter the measured
    // figures.
    size_t resultAllocations = heapTexts(page);

    std::printf("%s (%zu bytes, %lld words in %lld text bytes = %.0f%% text, %zu links, %zu images)\n", label, size,
                static_cast<long long>(page.wordCount), static_cast<long long>(page.textBytes),
                100.0 * static_cast<double>(page.textBytes) / static_cast<double>(size), page.links.size(),
                page.images.size());
    std::printf("  lexbor tokenizer, empty callback : %8.1f MB/s\n", tokenizer);
    std::printf("  tessel_extract                   : %8.1f MB/s  = %.2f x tokenizer   goal >= 0.50 x  %s\n", layer,
                layer / tokenizer, layer / tokenizer >= 0.5 ? "met" : "MISSED");
    std::printf("  HTMLExtractor::extract           : %8.1f MB/s  = %.2f x tokenizer   goal >= 0.50 x  %s\n",
                frontSpeed, frontSpeed / tokenizer, frontSpeed / tokenizer >= 0.5 ? "met" : "MISSED");
    std::printf("  tessel_extract heap allocations per page after warm-up: %.1f   expected 0  %s\n",
                layerAllocations, layerAllocations == 0 ? "met" : "MISSED");
    // The result's allocations may stay below the expected number, which is an upper bound, but
    // the layer beneath must make none at all.
    std::printf("  HTMLExtractor::extract heap allocations per page: %ld (layer %ld)   expected %zu (result arrays and "
                "texts beyond the inline buffer)  %s\n",
                frontAllocations, frontLayerAllocations, resultAllocations,
                frontLayerAllocations == 0 && static_cast<size_t>(frontAllocations) <= resultAllocations ? "met" : "MISSED");
}

// Reads the files completely into memory, so that disk access stays outside the timed part. A root
// that cannot be opened throws, and since nothing here catches it, the program ends.
std::vector<std::string> readTree(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto extension = entry.path().extension();
        // The comparison is case-sensitive: a file ending in ".HTML" is left out.
        if (entry.is_regular_file() && (extension == ".html" || extension == ".htm")) paths.push_back(entry.path());
    }
    // Directory iteration has no specified order, and the digest chains the pages one after
    // another, so another order would give another digest for the same files.
    std::sort(paths.begin(), paths.end());  // the same order on every run
    std::vector<std::string> pages;
    pages.reserve(paths.size());
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened is added as an empty page and still counts in the number of
        // pages.
        pages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return pages;
}

// Kept out of line under a findable name, so that callgrind can count this call alone.
[[gnu::noinline]] long long extractAll(tessel::parse::HTMLExtractor& extractor, const std::vector<std::string>& pages,
                                       int rounds) {
    // The sum makes the caller use every result, so the extraction cannot be dropped as unused
    // work. It runs over all rounds: 1,000 links in the tree and 3 rounds give 3,000.
    long long links = 0;
    for (int round = 0; round < rounds; round++) {
        for (const auto& html : pages) links += static_cast<long long>(extractor.extract(html).links.size());
    }
    return links;
}

// FNV-1a over every field, with a marker for each absent text so that absence and emptiness differ.
struct Digest {
    std::uint64_t value = 0xcbf29ce484222325ULL;
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        // The byte is mixed in before the multiplication, which is what distinguishes FNV-1a from
        // FNV-1. The product is meant to wrap modulo 2^64.
        for (size_t i = 0; i < size; i++) value = (value ^ p[i]) * 0x100000001b3ULL;
    }
    // Hashes all eight bytes in the machine's own byte order, so digests can be compared only
    // between machines of the same endianness.
    void number(std::uint64_t n) { bytes(&n, sizeof(n)); }
    void text(const std::string& t) {
        // The length goes first so that neighbouring texts cannot run together: "ab", "c" and "a",
        // "bc" would otherwise feed in the same bytes.
        number(t.size());
        bytes(t.data(), t.size());
    }
    void text(const std::optional<std::string>& t) {
        // An absent text feeds in a single 0, an empty one a 1 and then the length 0.
        number(t ? 1 : 0);
        if (t) text(*t);
    }
    // The order of the fields is part of the digest. Adding or moving one here changes the value
    // for the same pages, so two builds are comparable only if both use the same sequence.
    void page(const tessel::parse::ExtractedPage& page) {
        for (const auto* field : {&page.title, &page.metaDescription, &page.canonical, &page.metaRobots, &page.h1,
                                  &page.h2, &page.metaKeywords, &page.lang, &page.baseHref, &page.viewport,
                                  &page.charset, &page.ampHTMLHref, &page.ogTitle, &page.ogDescription,
                                  &page.ogImage, &page.twitterTitle, &page.twitterDescription, &page.twitterImage}) {
            text(*field);
        }
        for (std::int64_t n : {page.metaKeywordsCount, page.h1Count, page.h2Count, page.sentenceCount,
                               page.syllableCount, page.textBytes, page.wordCount, page.wordCountContentArea}) {
            // A negative count would wrap to a large unsigned value, which is harmless because
            // different inputs stay different.
            number(static_cast<std::uint64_t>(n));
        }
        number(page.simhash);
        number(page.simhashContentArea);
        // The number of entries precedes each array, so the end of one list cannot be mistaken for
        // the start of the next, and an empty list still leaves its mark.
        number(page.links.size());
        for (const auto& link : page.links) {
            text(link.url);
            text(link.anchorText);
            text(link.hreflang);
            // Enumerators enter by their numeric value, so renumbering them changes the digest
            // even when the extraction is the same.
            number(static_cast<std::uint64_t>(link.kind));
            number(link.flags.rawValue);
        }
        number(page.headIssues.size());
        for (const auto& issue : page.headIssues) {
            number(static_cast<std::uint64_t>(issue.kind));
            text(issue.tagName);
        }
        number(page.uncrawlableLinks.size());
        for (const auto& link : page.uncrawlableLinks) {
            number(static_cast<std::uint64_t>(link.kind));
            text(link.tagName);
            text(link.value);
        }
        number(page.formIssues.size());
        for (const auto& issue : page.formIssues) {
            number(static_cast<std::uint64_t>(issue.kind));
            text(issue.action);
        }
        number(page.images.size());
        for (const auto& image : page.images) {
            text(image.src);
            text(image.loading);
            text(image.format);
            for (bool flag : {image.altMissing, image.altEmpty, image.altLooksLikeFilename, image.altTooLong,
                              image.widthMissing, image.heightMissing, image.hasSrcset}) {
                number(flag ? 1 : 0);
            }
        }
    }
};

// Puts the three synthetic pages behind the files, so a tree without matching files still gives a
// digest over 3 pages. One extractor serves them all, and one Digest runs through, which makes the
// value depend on the page order.
int runDigest(const char* root) {
    std::vector<std::string> pages = readTree(root);
    for (size_t size : {size_t{100 * 1024}, size_t{2 * 1024 * 1024}}) pages.push_back(syntheticPage(size));
    pages.push_back(textDensePage(100 * 1024));
    tessel::parse::HTMLExtractor extractor;
    Digest all;
    for (const auto& html : pages) all.page(extractor.extract(html));
    std::printf("%zu pages, digest %016llx\n", pages.size(), static_cast<unsigned long long>(all.value));
    return 0;
}

int runTree(const char* root, int rounds) {
    const std::vector<std::string> pages = readTree(root);
    // Leaves before the averages below, which divide by the number of pages.
    if (pages.empty()) {
        std::fprintf(stderr, "no .html files under %s\n", root);
        return 1;
    }
    size_t bytes = 0;
    for (const auto& page : pages) bytes += page.size();
    // There is no warm-up in this mode: the timed part includes the growth of the extractor's
    // buffers on the first pages. More rounds spread that cost.
    tessel::parse::HTMLExtractor extractor;
    const double start = threadSeconds();
    const long long links = extractAll(extractor, pages, rounds);
    const double seconds = threadSeconds() - start;
    const double extracted = static_cast<double>(pages.size()) * rounds;
    std::printf("%zu pages, %.1f KB each on average, %d round(s), %lld links\n", pages.size(),
                static_cast<double>(bytes) / static_cast<double>(pages.size()) / 1024.0, rounds, links);
    // With 200 pages, 5 rounds and 0.5 s there are 1,000 extractions, or 500 us per page.
    std::printf("  HTMLExtractor::extract: %.1f us per page, %.1f MB/s\n", seconds / extracted * 1e6,
                static_cast<double>(bytes) * rounds / seconds / 1e6);
    return 0;
}

}  // namespace

// Replaces the global operator for the whole program. The default array and nothrow forms forward
// to it, so what they allocate is counted too.
void* operator new(size_t size) {
    cppAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, while operator new has to return a valid pointer for size 0, so
    // one byte is requested.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms of delete are replaced together with new, because the blocks come from std::malloc
// and have to go back to std::free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    // Before anything allocates through lexbor, so that every block is counted.
    lexbor_memory_setup(countMalloc, countRealloc, countCalloc, countFree);
    if (argc > 2 && std::strcmp(argv[1], "--dir") == 0) {
        // The rounds are read only when the option directly follows the directory. A value that is
        // no number gives 0, and anything below 1 becomes 1 round.
        int rounds = argc > 4 && std::strcmp(argv[3], "--rounds") == 0 ? std::atoi(argv[4]) : 1;
        return runTree(argv[2], rounds > 0 ? rounds : 1);
    }
    if (argc > 2 && std::strcmp(argv[1], "--digest") == 0) return runDigest(argv[2]);
    // Any other first argument is read as the time. Text that is no number gives 0 and falls back
    // to one second, as does "--dir" or "--digest" without a directory.
    double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (seconds <= 0) seconds = 1.0;
    // The time applies to each speed figure. With three figures for each of the three pages, one
    // second means at least 9 s of processor time in total.
    runPage("synthetic 100 KB page", syntheticPage(100 * 1024), seconds);
    runPage("synthetic 2 MB page", syntheticPage(2 * 1024 * 1024), seconds);
    runPage("text-dense 100 KB page (stress case)", textDensePage(100 * 1024), seconds);
    return 0;
}
