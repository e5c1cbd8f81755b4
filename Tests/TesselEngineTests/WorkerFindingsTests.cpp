// Findings inputs from searches, extraction rules, snippets, audits and structured data; the
// extraction rule list; the HTML and PDF rows.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/CrawlSession.h>
#include <TesselEngine/CrawlWorker.h>
#include <TesselSchema/StructuredDataValidator.h>

#include "StoreRows.h"
#include "../../Sources/TesselEngine/src/Worker/Conversions.h"

using namespace tessel;
using namespace tessel::engine;
using store::CustomFindingInput;
using store::URLFlags;

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The count is passed separately from the values because the two may differ: a rule can match 12
// times and keep two values. Nothing here checks them against each other, so a caller can also
// build results that contradict themselves, such as an invalid rule with matches.
parse::CustomExtractionResult result(std::string name, std::int64_t count, std::vector<std::string> values = {},
                                     bool invalid = false) {
    parse::CustomExtractionResult r{std::move(name), count, {}, invalid};
    for (auto& v : values) r.matches.push_back({std::move(v)});
    return r;
}

// Builds a site configuration with the numbered rules "user0", "user1" and so on, plus three
// independent switches. The rule list test depends on these exact names and on the rules keeping
// their order of insertion.
CrawlConfiguration configuration(std::size_t userRules, bool a11y, bool spelling, bool structured) {
    auto c = CrawlConfiguration::site("https://example.org/", false, 10, 2, {}, 1);
    for (std::size_t i = 0; i < userRules; ++i) {
        c.customExtractionRules.push_back(
            {"user" + std::to_string(i), "p", parse::CustomExtractionMode::innerText(), 3});
    }
    c.checksAccessibility = a11y;
    // There is no separate switch for spelling: a language means on, and an absent one means off.
    c.spellCheckLanguage = spelling ? std::optional<std::string>("de_DE") : std::nullopt;
    c.validatesStructuredData = structured;
    return c;
}

// A PDF of `pages` pages, each with one line of text unless `text` is false.
std::string makePDF(int pages, bool text, const char* title) {
    // Object numbers in the file are the index in this vector plus one. The catalog is 1 and
    // already refers to 2, the page tree, whose slot stays blank until the page numbers are known;
    // the font is 3 and each page refers to it as such. Inserting an object before these would
    // break the references written into the strings.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        // Each page line reads like "Seite 1 des Berichts", which is four words. The PDF row test
        // counts on that: two pages give eight words. Without text the stream is still written,
        // only empty, so the page stays valid but has nothing to extract.
        const std::string content =
            text ? "BT /F1 12 Tf 72 700 Td (Seite " + std::to_string(p + 1) + " des Berichts) Tj ET" : "";
        // The number this page will get once it is pushed. With three objects present the first
        // page is 4 and its content stream 5, the next page 6 and 7. The stream must therefore be
        // pushed directly after its page.
        const int pageID = static_cast<int>(objects.size()) + 1;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(pageID + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        // The length covers the content alone; the line break before "endstream" does not belong
        // to the stream data.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
        kids += std::to_string(pageID) + " 0 R ";
    }
    // Fills the reserved slot now that the page numbers are collected; for two pages the list of
    // kids is "4 0 R 6 0 R ".
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    // The information object has to be pushed last, since the trailer refers to it by the total
    // number of objects. The title goes into a PDF literal string as it is, so callers must pass
    // one without backslashes or unbalanced parentheses.
    objects.push_back(std::string("<< /Title (") + title + ") >>");
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset points at the first digit of its "N 0
        // obj" line, which is where the cross-reference table must lead a reader.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list. Two pages make eight objects (three fixed, two per page, one for the information),
    // hence "0 9".
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        char line[32];
        // The format requires entries of exactly 20 bytes: ten digits, a space, five digits, a
        // space, "n" and a two-character line end. The space before the line break is part of that
        // end; removing it would shift every later entry.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    // The size again includes entry 0, and "startxref" gives the byte position of the table, noted
    // before the table was appended.
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info " +
           std::to_string(objects.size()) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

// The eight rows are one for each of the three rejected searches and five for the search with
// matches. A search that is both invalid and unsafe still gives a single row, with both bits set
// in 0x6.
TEST(WorkerFindings, SearchResults) {
    std::vector<parse::CustomSearchResult> results(5);
    results[0] = {"both", 0, {}, true, true};
    results[1] = {"invalid", 0, {}, true, false};
    results[2] = {"unsafe", 0, {}, false, true};
    results[3] = {"five", 5, {}, false, false};
    for (int i = 0; i < 5; ++i) results[3].matches.push_back({"m", "ctx" + std::to_string(i)});
    // A count without any kept match adds no row for a search. Extraction rules differ here:
    // there, a bare count does produce one.
    results[4] = {"countOnly", 7, {}, false, false};
    const auto inputs = worker::searchFindings(results);
    ASSERT_EQ(inputs.size(), 8u);
    EXPECT_EQ(inputs[0], (CustomFindingInput{"both", std::nullopt, 0, store::CustomFindingFlags{std::uint8_t{0x6}}}));
    EXPECT_EQ(inputs[1].flags.rawValue, 0x2);
    EXPECT_EQ(inputs[2], (CustomFindingInput{"unsafe", std::nullopt, 0, store::CustomFindingFlags::rejectedAsUnsafe}));
    // Each match becomes its own row that carries the context as its value and repeats the total
    // count of 5.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(inputs[3 + i], (CustomFindingInput{"five", "ctx" + std::to_string(i), 5, {}}));
    }
}

// Covers the four shapes of a rule's result. Being invalid wins over everything else: the count of
// 4 and the value "x" are dropped for one row with count 0 and flags 0x3. A count of zero gives no
// row, a count without values gives one row without a value, and otherwise each value gets a row.
TEST(WorkerFindings, ExtractionResults) {
    const std::vector<parse::CustomExtractionResult> results{
        result("bad", 4, {"x"}, true), result("none", 0), result("counted", 3),
        result("values", 12, {"a", ""}),
    };
    const auto inputs = worker::extractionFindings(results);
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[0], (CustomFindingInput{"bad", std::nullopt, 0, store::CustomFindingFlags{std::uint8_t{0x3}}}));
    EXPECT_EQ(inputs[1], (CustomFindingInput{"counted", std::nullopt, 3, store::CustomFindingFlags::fromExtraction}));
    EXPECT_EQ(inputs[2], (CustomFindingInput{"values", "a", 12, store::CustomFindingFlags::fromExtraction}));
    // An empty value is kept as an empty string, which is distinct from the absent value of a rule
    // that only counts.
    EXPECT_EQ(inputs[3], (CustomFindingInput{"values", "", 12, store::CustomFindingFlags::fromExtraction}));
}

// Four results shrink to two rows. An error takes the place of the value and sets the count to 0,
// the built-in image dimensions snippet is left out by its name, and a snippet with neither value
// nor error leaves no trace.
TEST(WorkerFindings, SnippetResults) {
    const std::vector<JavaScriptSnippetResult> results{
        {"failing", "value", "TypeError"},
        {std::string(parse::ImageDimensions::snippetName), "[]", std::nullopt},
        {"ok", "42", std::nullopt},
        {"silent", std::nullopt, std::nullopt},
    };
    const auto inputs = worker::snippetFindings(results);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0], (CustomFindingInput{"failing", "TypeError", 0, store::CustomFindingFlags{std::uint8_t{0xA}}}));
    EXPECT_EQ(inputs[1], (CustomFindingInput{"ok", "42", 1, store::CustomFindingFlags::fromSnippet}));
}

// The impact is matched without regard to case, so "Serious" is recognised, and an empty impact
// falls back to minor instead of dropping the violation.
TEST(WorkerFindings, AxeViolations) {
    std::vector<parse::AxeViolation> violations(3);
    violations[0].id = "color-contrast";
    violations[0].impact = "Serious";
    violations[1].id = "label";
    violations[1].impact = "";
    violations[2].id = "region";
    violations[2].impact = "critical";
    const auto inputs = worker::axeFindings(violations);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0], (store::AxeViolationInput{"color-contrast", store::AxeImpact::serious}));
    EXPECT_EQ(inputs[1].impact, store::AxeImpact::minor);
    EXPECT_EQ(inputs[2].impact, store::AxeImpact::critical);
}

// The issues come from results read together. No language value but one html element means a
// missing language, two h1 elements mean too many, a link whose text is empty has no name, and a
// tabindex of 3 is positive. No matching inputs means no input issue.
TEST(WorkerFindings, AccessibilityNeedsExactlySevenResults) {
    std::vector<parse::CustomExtractionResult> results{
        result("@a11y-html-lang", 0), result("@a11y-html", 1), result("@a11y-h1", 2),
        result("@a11y-links", 1, {"<a href=\"/x\"></a>"}), result("@a11y-link-texts", 1, {""}),
        result("@a11y-inputs", 0), result("@a11y-tabindex", 1, {"<div tabindex=\"3\">x</div>"}),
    };
    const auto inputs = worker::accessibilityFindings(results);
    using K = store::AccessibilityIssueKind;
    std::vector<K> kinds;
    for (const auto& input : inputs) kinds.push_back(input.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::missingLanguage, K::multipleH1, K::linkWithoutName, K::positiveTabindex}));
    EXPECT_NE(inputs[2].element.find("href"), std::string::npos);

    // Six results yield nothing at all, even though the remaining ones still describe real issues.
    results.pop_back();
    EXPECT_TRUE(worker::accessibilityFindings(results).empty());
    results.push_back(result("@a11y-tabindex", 0));
    // The list was back at seven after the previous line; this makes it eight, so a surplus is
    // refused just like a shortage.
    results.push_back(result("extra", 0));
    EXPECT_TRUE(worker::accessibilityFindings(results).empty());
}

TEST(WorkerFindings, AccessibilityRulesOnARealPage) {
    parse::CustomExtractor extractor;
    extractor.setRules(CrawlSession::accessibilityRules());
    const auto results = extractor.extract(std::string_view(
        "<html lang=\"de\"><body><h1>A</h1><a href=\"/a\">Start</a>"
        "<input type=\"text\" name=\"q\"><input type=\"hidden\" name=\"t\"></body></html>"));
    // The page has no element with a tabindex, yet that rule still delivers a result. This matters
    // because the findings step accepts exactly seven results, so rules without a match must not
    // disappear from the list.
    ASSERT_EQ(results.size(), 7u);
    const auto inputs = worker::accessibilityFindings(results);
    // Language, single heading and named link all pass. Of the two inputs only the text field is
    // reported, because the rule's selector excludes hidden ones.
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].kind, store::AccessibilityIssueKind::inputWithoutLabel);
}

// Types are gathered across both analyses in order of first appearance, each once; the empty type
// counts as a type of its own. "Product" appears in both but is listed only from the first.
TEST(WorkerFindings, StructuredDataIssuesAndTypes) {
    schema::StructuredDataAnalysis jsonLD;
    jsonLD.nodes.push_back({{"Product", ""}, std::nullopt, {}, true});
    jsonLD.issues.push_back({schema::SchemaIssueSeverity::warning, schema::SchemaIssueKind::missingRecommended,
                             "Product", "review", "Produkt-Snippet", "fehlt"});
    schema::StructuredDataAnalysis microdata;
    microdata.format = schema::SchemaFormat::microdata;
    microdata.nodes.push_back({{"Offer", "Product", ""}, std::nullopt, {}, false});
    microdata.issues.push_back(
        {schema::SchemaIssueSeverity::error, schema::SchemaIssueKind::unknownProperty, "Offer", "colour", {}, "x"});
    const auto findings = worker::structuredDataFindings({jsonLD, microdata});
    EXPECT_EQ(findings.types, (std::vector<std::string>{"Product", "", "Offer"}));
    ASSERT_EQ(findings.issues.size(), 2u);
    EXPECT_EQ(findings.issues[0], (store::StructuredDataInput{store::StructuredDataIssueKind::missingRecommended,
                                                              "Product", "review", "Produkt-Snippet"}));
    // A feature that is absent in the issue arrives as an empty string. Severity and message text
    // have no place in the stored input.
    EXPECT_EQ(findings.issues[1], (store::StructuredDataInput{store::StructuredDataIssueKind::unknownProperty, "Offer",
                                                              "colour", ""}));
}

// The validator is one shared object, so both calls must return the same address. Analysing the
// same block twice stands for a page that repeats its markup, and the type must still be listed
// once.
TEST(WorkerFindings, SharedValidatorFindsTypesOnce) {
    const auto& validator = worker::structuredDataValidator();
    EXPECT_EQ(&validator, &worker::structuredDataValidator());
    const std::string block = R"({"@context":"https://schema.org","@type":"Product","name":"Lampe"})";
    const auto findings = worker::structuredDataFindings(
        {validator.analyze(std::vector<std::string>{block}), validator.analyze(std::vector<std::string>{block})});
    EXPECT_EQ(findings.types, (std::vector<std::string>{"Product"}));
}

TEST(WorkerFindings, ContentQualityKindsKept) {
    const std::vector<parse::ContentQualityIssue> issues{{parse::ContentQualityIssueKind::soft404, "a"},
                                                         {parse::ContentQualityIssueKind::loremIpsum, "b"}};
    const auto inputs = worker::contentQualityFindings(issues);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].kind, store::ContentQualityIssueKind::soft404);
    EXPECT_EQ(inputs[1].kind, store::ContentQualityIssueKind::loremIpsum);
}

// Sizes are stored in 16 bits, so 70'000 is capped at 65'535 and -5 is raised to 0, while 20 and
// 10 pass through. A missing sample is the same as a size of zero.
TEST(WorkerFindings, ImageSizesClampAndLookUpBySource) {
    const parse::ImageDimensions::Sample sample{"/a.png", 70'000, 20, -5, 10};
    EXPECT_EQ(worker::imageSize(&sample), (store::ImageSize{65'535, 20, 0, 10}));
    EXPECT_EQ(worker::imageSize(nullptr), store::ImageSize::zero);

    // Samples are looked up by the image's source as written. The entry under the empty key is the
    // one that an image without a source finds.
    ImageSamples samples{{"/a.png", sample}, {"", {"", 5, 6, 7, 8}}};
    parse::ImageAudit withSrc;
    withSrc.src = "/a.png";
    withSrc.altMissing = withSrc.hasSrcset = withSrc.heightMissing = true;
    withSrc.format = "png";
    const auto a = worker::imageFinding(withSrc, samples);
    EXPECT_EQ(a.flags.rawValue, 0x1 | 0x20 | 0x10);
    EXPECT_EQ(a.size, (store::ImageSize{65'535, 20, 0, 10}));
    EXPECT_EQ(a.format, "png");
    parse::ImageAudit noSrc;
    noSrc.altTooLong = noSrc.altEmpty = noSrc.altLooksLikeFilename = noSrc.widthMissing = true;
    const auto b = worker::imageFinding(noSrc, samples);
    // The first image gives 0x31 and this one 0x4E. They share no bit and together fill 0x7F, so
    // the seven properties each have a bit of their own.
    EXPECT_EQ(b.flags.rawValue, 0x40 | 0x2 | 0x4 | 0x8);
    EXPECT_EQ(b.size, (store::ImageSize{5, 6, 7, 8}));
    EXPECT_EQ(worker::imageFinding(withSrc, {}).size, store::ImageSize::zero);
}

// The order is fixed: user rules first, then the seven accessibility rules, the page text and last
// the structured data. With two user rules this puts the page text at index 9 and the structured
// data at index 10.
TEST(WorkerFindings, ExtractionRuleLists) {
    const auto all = CrawlSession::customExtractionRules(configuration(2, true, true, true));
    std::vector<std::string> names;
    for (const auto& rule : all) names.push_back(rule.name);
    EXPECT_EQ(names, (std::vector<std::string>{"user0", "user1", "@a11y-html-lang", "@a11y-html", "@a11y-h1",
                                               "@a11y-links", "@a11y-link-texts", "@a11y-inputs", "@a11y-tabindex",
                                               "@text", "@ld+json"}));
    EXPECT_EQ(all[9], (parse::CustomExtractionRule{"@text", "body", parse::CustomExtractionMode::innerText(), 1}));
    EXPECT_EQ(all[10], (parse::CustomExtractionRule{"@ld+json", "script[type=\"application/ld+json\"]",
                                                    parse::CustomExtractionMode::innerText(), 50}));
    // With no user rules and every check off the list is empty, which is the case in which the
    // worker rig builds no extractor. Structured data alone adds a single rule.
    EXPECT_TRUE(CrawlSession::customExtractionRules(configuration(0, false, false, false)).empty());
    EXPECT_EQ(CrawlSession::customExtractionRules(configuration(0, false, false, true)).size(), 1u);

    const auto& a11y = CrawlSession::accessibilityRules();
    ASSERT_EQ(a11y.size(), 7u);
    // The list is built once and shared, so callers can hold on to the reference.
    EXPECT_EQ(&a11y, &CrawlSession::accessibilityRules());
    EXPECT_EQ(a11y[0].mode, parse::CustomExtractionMode::attribute("lang"));
    EXPECT_EQ(a11y[1].mode, parse::CustomExtractionMode::matchCount());
    EXPECT_EQ(a11y[3].maxMatches, 500);
    EXPECT_EQ(a11y[5].selector, "input:not([type=hidden]):not([type=submit]):not([type=button]), select, textarea");
    EXPECT_EQ(a11y[5].maxMatches, 200);
    EXPECT_EQ(a11y[6].selector, "[tabindex]");
}

TEST(WorkerRows, HreflangTargetsResolveAgainstTheBase) {
    // The mixed case host and the default port are there on purpose: neither may show up in the
    // resolved targets below.
    const auto base = core::URLNormalizer::normalize("https://Example.org:443/shop/seite.html",
                                                     core::NormalizationPolicy::crawl());
    std::vector<store::HreflangInput> alternates{
        {"de", "/de/"},                           // root-relative
        {"en", "en.html"},                        // relative to the folder
        {"fr", "//example.org/fr"},               // scheme-relative
        {"x-default", "https://EXAMPLE.org/"},    // absolute, normalised like the rows
        {"it", "http://[::1"},                    // does not resolve: kept as written
    };
    // Works in place and keeps the number and order of the entries, including the one that cannot
    // be resolved.
    worker::resolveAlternates(alternates, base);
    const std::vector<store::HreflangInput> expected{
        {"de", "https://example.org/de/"},
        {"en", "https://example.org/shop/en.html"},
        {"fr", "https://example.org/fr"},
        {"x-default", "https://example.org/"},
        {"it", "http://[::1"},
    };
    EXPECT_EQ(alternates, expected);
}

TEST(WorkerRows, HTMLPageFieldsAndFindings) {
    parse::HTMLExtractor extractor;
    const auto page = extractor.extract(std::string_view(
        "<html lang=\"de\"><head><title>Lorem ipsum</title><meta name=\"description\" content=\"Kurz\">"
        "<meta name=\"keywords\" content=\"a, b, c\"><meta name=\"robots\" content=\"noindex\">"
        "<link rel=\"alternate\" hreflang=\"en\" href=\"https://example.org/en\">"
        "<link rel=\"stylesheet\" href=\"http://example.org/s.css\"></head>"
        "<body><h1>Eins</h1><h2>Zwei</h2><img src=\"/a.png\"><p>Wenige Worte hier.</p></body></html>"));
    store::URLStore::Incoming row;
    row.statusCode = 200;
    row.flags = URLFlags::isHTML;
    FetchOutcome outcome = FetchOutcome::empty(10);
    // Fills the row's fields and the content quality issues. The findings for hreflang, images and
    // insecure resources come from a second call on the same outcome further down.
    worker::applyPage(page, row, outcome);
    EXPECT_EQ(row.title, "Lorem ipsum");
    EXPECT_EQ(row.h1, "Eins");
    EXPECT_EQ(row.h2, "Zwei");
    EXPECT_EQ(row.language, "de");
    EXPECT_EQ(row.metaRobots, "noindex");
    EXPECT_EQ(row.metaDescription, "Kurz");
    // Compared with what the extractor returned, so the test does not fix how the keywords are
    // written, only that they are carried over unchanged.
    EXPECT_EQ(row.metaKeywords, page.metaKeywords.value_or(""));
    EXPECT_EQ(outcome.metaKeywordsCount, 1) << "one keywords element";
    EXPECT_EQ(row.viewport, "");
    EXPECT_EQ(row.wordCount, static_cast<std::uint32_t>(page.wordCount));
    // The measured width is fractional and is rounded to the nearest whole pixel for the row.
    EXPECT_EQ(row.titlePixelWidth, narrowing::nearest(*page.titlePixelWidth()));
    EXPECT_GT(row.descriptionPixelWidth, 0);
    EXPECT_EQ(row.flags, URLFlags::isHTML) << "flags are the link step's";
    // Few words and a placeholder title.
    std::vector<store::ContentQualityIssueKind> quality;
    for (const auto& q : outcome.contentQuality) quality.push_back(q.kind);
    EXPECT_EQ(quality, (std::vector<store::ContentQualityIssueKind>{store::ContentQualityIssueKind::lowContent,
                                                                    store::ContentQualityIssueKind::loremIpsum}));

    worker::applyPageFindings(page, {}, outcome);
    ASSERT_EQ(outcome.hreflang.size(), 1u);
    EXPECT_EQ(outcome.hreflang[0], (store::HreflangInput{"en", "https://example.org/en"}));
    ASSERT_EQ(outcome.images.size(), 1u);
    EXPECT_EQ(outcome.images[0].src, "/a.png");
    EXPECT_TRUE(outcome.images[0].flags.contains(store::ImageFlags::altMissing));
    // Of the page's two link elements only the stylesheet counts, as it is loaded over plain http.
    ASSERT_EQ(outcome.insecureResources.size(), 1u);
    EXPECT_EQ(outcome.insecureResources[0],
              (store::InsecureResourceInput{store::LinkGraph::Kind::stylesheet, "http://example.org/s.css"}));
}

// Values outside the row's fields are pinned to the nearest limit and do not wrap around: 2^40
// words become 2^32 - 1, and -4 sentences become 0. The 5'000 wide letters exceed 65'535 pixels as
// soon as each is wider than about 13.1. Absent title and language end up as 0 and an empty
// string.
TEST(WorkerRows, PageCountsAndWidthsSaturate) {
    parse::ExtractedPage page;
    page.wordCount = std::int64_t{1} << 40;
    page.sentenceCount = -4;
    page.metaDescription = std::string(5'000, 'W');
    store::URLStore::Incoming row;
    FetchOutcome outcome;
    worker::applyPage(page, row, outcome);
    EXPECT_EQ(row.wordCount, 4'294'967'295u);
    EXPECT_EQ(row.sentenceCount, 0u);
    EXPECT_EQ(row.descriptionPixelWidth, 65'535);
    EXPECT_EQ(row.titlePixelWidth, 0);
    EXPECT_EQ(row.language, "");
}

TEST(WorkerRows, PDFRows) {
    struct Case {
        bool text;
        std::uint16_t flags;
    };
    // Both documents set 0x100; extracted text adds 0x200. Without text the page count and title
    // are still filled, while the word count and the simhash stay 0.
    for (const Case c : {Case{true, 0x300}, Case{false, 0x100}}) {
        store::URLStore::Incoming row;
        FetchOutcome outcome = FetchOutcome::empty(1);
        worker::applyPDF(bytes(makePDF(2, c.text, "Bericht")), row, outcome);
        EXPECT_FALSE(outcome.isFailure);
        EXPECT_EQ(row.pdfPageCount, 2);
        EXPECT_EQ(row.title, "Bericht");
        EXPECT_EQ(row.flags.rawValue, c.flags);
        EXPECT_EQ(row.wordCount, c.text ? 8u : 0u);
        EXPECT_EQ(row.simhash != 0, c.text);
    }
    store::URLStore::Incoming row;
    row.statusCode = 200;
    row.contentType = "application/pdf";
    // A copy from before the call, to show that a document that cannot be read leaves the row's
    // flags and title as they were.
    const store::URLStore::Incoming before = row;
    FetchOutcome outcome = FetchOutcome::empty(9);
    worker::applyPDF(bytes("not a pdf"), row, outcome);
    EXPECT_TRUE(outcome.isFailure);
    FetchOutcome expected = FetchOutcome::empty(9);
    expected.isFailure = true;
    // Comparing the whole outcome shows that the failure mark is the only thing changed.
    EXPECT_EQ(outcome, expected);
    EXPECT_EQ(row.flags, before.flags);
    EXPECT_EQ(row.title, before.title);
    EXPECT_EQ(row.pdfPageCount, 0);
}
