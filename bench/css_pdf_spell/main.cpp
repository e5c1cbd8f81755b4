// Throughput of the stylesheet scanner, the PDF extractor and the spell checker, each printed
// beside the goal it is compared with. Run by hand: bench_css_pdf_spell
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "TesselParse/CSSExtractor.h"
#include "TesselParse/PDFExtractor.h"
#include "TesselSpell/SpellChecker.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the shortest wall time of `rounds` calls, so a round slowed by other load on the machine
// does not count. With `rounds` of 0 or less nothing runs and the starting value 1e300 comes back.
template <typename F>
double bestSeconds(int rounds, F&& run) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// The goal is a lower bound, and a figure equal to it still prints ok. Callers must pass a rate,
// amount divided by seconds; a plain duration would be judged the wrong way round. The verdict is
// only printed: main returns 0 either way.
void report(const char* what, double figure, const char* unit, double goal) {
    std::printf("%-52s %12.1f %-10s goal >= %-10.0f %s\n", what, figure, unit, goal, figure >= goal ? "ok" : "MISSED");
}

// Appends whole blocks until the size is reached, so the result can exceed `bytes` by less than
// one block. The image number wraps at 500: block 500 names bg-0.png again, so a long sheet
// repeats its url() values.
std::string typicalStylesheet(std::size_t bytes) {
    std::string css;
    int i = 0;
    while (css.size() < bytes) {
        css += "/* block " + std::to_string(i) + " */\n.c" + std::to_string(i) +
               " > a:hover { color: #333; margin: 0 auto; font: 14px/1.4 \"Helvetica Neue\", sans-serif;\n"
               "  background: #fff url(\"/img/bg-" + std::to_string(i % 500) + ".png\") no-repeat; }\n"
               "@media (max-width: 600px) { .c" + std::to_string(i) + " { padding: 4px 8px; content: 'x;y'; } }\n";
        ++i;
    }
    return css;
}

// `distinct` sets the repetition and must not be 0, since it is a divisor: 1,000,000 values with
// 5,000 distinct give url(0) to url(4999), 200 times each.
std::string hostileStylesheet(std::size_t values, std::size_t distinct) {
    std::string css;
    css.reserve(values * 10);
    for (std::size_t i = 0; i < values; ++i) css += "x:url(" + std::to_string(i % distinct) + ")";
    return css;
}

// A text PDF of `pages` pages written object by object, with a correct cross-reference table.
std::string textPDF(int pages) {
    std::vector<std::string> objects;  // object i+1
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("");  // pages tree, filled below
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        std::string content = "BT /F1 10 Tf 50 780 Td 12 TL\n";
        for (int line = 0; line < 50; ++line) {
            content += "(Line " + std::to_string(line) + " of page " + std::to_string(p) +
                       ": the crawler reads every word of this document quickly) Tj T*\n";
        }
        content += "ET";
        // Object numbers start at 1. Three objects precede the first page, which becomes 4 with
        // its content stream as 5; the second page gets 6 and 7. A page must be pushed directly
        // before its stream, or the reference to pageID + 1 names the wrong object.
        const int pageID = static_cast<int>(objects.size()) + 1;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(pageID + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        kids += std::to_string(pageID) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset points at the first digit of its "N 0
        // obj" line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // Entry 0 heads the list of free objects, hence one entry more than there are objects: 100
    // pages make 203 objects and a count of 204.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (auto offset : offsets) {
        // The format wants entries of exactly 20 bytes, which is why a space stands before the
        // newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string germanPage(int words) {
    const char* vocabulary[] = {"Die",     "Suchmaschine", "findet",  "jede",     "Seite",   "der",
                                "Website", "schnell",      "und",     "zuverlässig", "wenn", "Inhalte",
                                "gut",     "strukturiert", "sind",    "Überschriften", "helfen", "Lesern",
                                "ebenso",  "wie",          "Crawlern", "Fehlerr", "im",      "Text",
                                "werden",  "markiert",     "damit",   "Redakteure", "sie",   "korrigieren"};
    std::string text;
    for (int i = 0; i < words; ++i) {
        text += vocabulary[i % (sizeof vocabulary / sizeof *vocabulary)];
        // A sentence ends after every twelfth word while the vocabulary has 30, so the full stop
        // lands on different words: list positions 11 and 23, then 5 in the second pass.
        text += (i % 12 == 11) ? ". " : " ";
    }
    return text;
}

}  // namespace

int main() {
    using tessel::parse::CSSExtractor;
    using tessel::parse::PDFExtractor;

    const std::string typical = typicalStylesheet(1 << 20);
    std::size_t found = 0;
    double seconds = bestSeconds(5, [&] { found = CSSExtractor::references(typical).size(); });
    report("CSS, 1 MB typical stylesheet", typical.size() / seconds / 1e6, "MB/s", 100);
    std::printf("    references: %zu\n", found);

    const std::string hostile = hostileStylesheet(1'000'000, 1'000'000);
    seconds = bestSeconds(5, [&] { found = CSSExtractor::references(hostile).size(); });
    report("CSS, hostile 10 MB, 1 M distinct url() values", hostile.size() / seconds / 1e6, "MB/s", 100);
    std::printf("    references: %zu (cap %zu; the scan stops at the cap)\n", found, CSSExtractor::maximumReferences);

    const std::string repeated = hostileStylesheet(1'000'000, 5'000);
    seconds = bestSeconds(5, [&] { found = CSSExtractor::references(repeated).size(); });
    report("CSS, hostile 10 MB, 1 M url() values, 5,000 distinct", repeated.size() / seconds / 1e6, "MB/s", 100);
    std::printf("    references: %zu (the whole input is scanned)\n", found);

    const std::string pdf = textPDF(100);
    std::int64_t pages = 0;
    // The count comes from the extractor, so pages it does not report lower the rate.
    seconds = bestSeconds(3, [&] { pages = PDFExtractor::extract(pdf).pageCount; });
    report("PDF, 100-page text document", pages / seconds, "pages/s", 200);

    tessel::spell::SpellChecker checker;
    const std::string page = germanPage(5000);
    checker.misspelledWords("Wort", "de");  // loads the dictionary before timing
    std::size_t misspelled = 0;
    seconds = bestSeconds(3, [&] { misspelled = checker.misspelledWords(page, "de").size(); });
    // 5000 repeats the argument given to germanPage; the two must change together.
    report("Spelling, 5,000-word German page", 5000 / seconds, "words/s", 50000);
    std::printf("    distinct misspelled words: %zu\n", misspelled);
    return 0;
}
