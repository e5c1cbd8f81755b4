// The German finding texts (flag order, separators, the custom-result cases) and the two row
// predicates the problem rules share with the inspector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include <ProblemRules/FindingsText.h>
#include <ProblemRules/ProblemRule.h>

namespace pelmora {
namespace {

namespace store = tessel::store;
using store::CustomFindingFlags;
using store::ImageFlags;
using store::SecurityHeaderFlags;
using store::StructuredDataIssueKind;
using Texts = std::vector<std::string>;

// Checks how finding flags and measured values turn into German text, and which rows count as
// lacking alt text or having an hreflang issue. The flag tests compare whole lists, so the order
// of the texts matters as much as their presence. The table tests name or print the failing case.
// The alt test also feeds its cases through the catalogue rule, to show that rule and predicate
// agree on the same rows.
TEST(FindingsText, SecurityFlagsGiveOneTextEachInFlagOrder) {
    // 0x01FF sets the nine lowest bits and nine texts are expected, so each of these bits has a
    // text of its own.
    EXPECT_EQ(FindingsText::securityHeaderFindings(SecurityHeaderFlags(std::uint16_t{0x01FF})),
              (Texts{"Strict-Transport-Security fehlt", "Strict-Transport-Security mit max-age=0",
                     "X-Content-Type-Options fehlt", "X-Content-Type-Options ungültig", "Content-Security-Policy fehlt",
                     "Kein Clickjacking-Schutz (X-Frame-Options/CSP frame-ancestors)", "X-Frame-Options ungültig",
                     "Referrer-Policy fehlt", "Referrer-Policy ungültig"}));
    // The flags are named last one first, yet the texts come out in flag order: the order of the
    // initializer has no influence.
    EXPECT_EQ(FindingsText::securityHeaderFindings({SecurityHeaderFlags::invalidReferrerPolicy, SecurityHeaderFlags::missingHSTS}),
              (Texts{"Strict-Transport-Security fehlt", "Referrer-Policy ungültig"}));
    EXPECT_TRUE(FindingsText::securityHeaderFindings({}).empty());
}

TEST(FindingsText, ImageFlagsInDisplayOrderAndSrcsetSilent) {
    // 0xFF sets eight bits but only seven texts follow, because hasSrcset describes the image and
    // is no finding; further down it yields an empty list on its own.
    EXPECT_EQ(FindingsText::imageFlags(ImageFlags(std::uint8_t{0xFF})),
              (Texts{"Hintergrundbild", "alt fehlt", "alt ist leer", "alt sieht wie ein Dateiname aus",
                     "alt ist zu lang (> 100 Zeichen)", "Breite fehlt", "Höhe fehlt"}));
    // altMissing is named first here, but the background text still leads the list.
    EXPECT_EQ(FindingsText::imageFlags({ImageFlags::altMissing, ImageFlags::backgroundImage}),
              (Texts{"Hintergrundbild", "alt fehlt"}));
    EXPECT_EQ(FindingsText::imageFlags({ImageFlags::altTooLong, ImageFlags::widthMissing}),
              (Texts{"alt ist zu lang (> 100 Zeichen)", "Breite fehlt"}));
    EXPECT_TRUE(FindingsText::imageFlags(ImageFlags::hasSrcset).empty());
    EXPECT_TRUE(FindingsText::imageFlags({}).empty());
}

TEST(FindingsText, ImageSizeTexts) {
    struct Case {
        store::ImageSize size;
        // nullopt means that no text is given at all, which differs from an empty string.
        std::optional<std::string> text;
    };
    // Sizes read natural width and height, then rendered width and height. 1600×1200 shown at
    // 400×300 shrinks on both sides and is reported; 800×600 at 400×600 shrinks in width alone and
    // is not. A rendered width of 0 gives no text either.
    const std::vector<Case> cases = {
        {{1600, 1200, 400, 300}, "falsch skaliert (herunterskaliert) — 1600×1200 wird 400×300 angezeigt"},
        {{100, 50, 300, 200}, "falsch skaliert (hochskaliert) — 100×50 wird 300×200 angezeigt"},
        {{800, 600, 400, 600}, std::nullopt},  // half the width, the full height
        {{1600, 1200, 0, 300}, std::nullopt},
        {{0, 0, 0, 0}, std::nullopt},
        {{65535, 65535, 10, 10}, "falsch skaliert (herunterskaliert) — 65535×65535 wird 10×10 angezeigt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindingsText::imageSizeIssue(c.size), c.text)
            << c.size.naturalWidth << "x" << c.size.naturalHeight << " at " << c.size.renderedWidth;
    }
}

TEST(FindingsText, CustomFindingCases) {
    using F = CustomFindingFlags;
    struct Case {
        std::int64_t matches;
        CustomFindingFlags flags;
        const char* text;
    };
    // The source picks the word in brackets: Selektor for an extraction, Schnipsel for a snippet,
    // Suche when neither flag is set. The flags then decide the ending: a snippet shows no count
    // even with 3 matches, and invalidRule wins over rejectedAsUnsafe when both are set.
    const std::vector<Case> cases = {
        {0, {}, "Preis (Suche) — 0 Treffer"},
        {12, F::fromExtraction, "Preis (Selektor) — 12 Treffer"},
        {3, F::fromSnippet, "Preis (Schnipsel)"},
        {3, {F::fromSnippet, F::invalidRule}, "Preis (Schnipsel) — scheiterte"},
        {0, {F::fromExtraction, F::invalidRule}, "Preis (Selektor) — Regel ungültig, lief nie"},
        {0, {F::rejectedAsUnsafe, F::invalidRule}, "Preis (Suche) — Regel ungültig, lief nie"},
        {0, F::rejectedAsUnsafe, "Preis (Suche) — Muster als katastrophal rückverfolgend abgelehnt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindingsText::customFinding("Preis", c.matches, c.flags), c.text);
    }
}

TEST(FindingsText, StructuredDataPartsOnlyWhenPresent) {
    EXPECT_EQ(FindingsText::structuredDataIssue(StructuredDataIssueKind::missingType, "", "", ""), "@type fehlt");
    // An empty part is dropped together with its separator: with no property name, "Product" and
    // "Rich Result" are joined by a single dash.
    EXPECT_EQ(FindingsText::structuredDataIssue(StructuredDataIssueKind::missingRequired, "Product", "", "Rich Result"),
              "Pflichtangabe fehlt oder ist leer — Product — Rich Result");
    EXPECT_EQ(FindingsText::structuredDataIssue(StructuredDataIssueKind::unknownProperty, "Offer", "preis", ""),
              "Unbekannte Eigenschaft — Offer — preis");
    EXPECT_EQ(FindingsText::structuredDataIssue(StructuredDataIssueKind::parseError, "", "", ""),
              "Kein gültiges JSON — der Block wird komplett verworfen");
}

// Builds an image whose optional fields are empty and whose size is ImageSize::zero, so cases
// differ in source and flags alone.
store::ImageFindingInput image(const char* src, ImageFlags flags) {
    return {src, flags, std::nullopt, std::nullopt, store::ImageSize::zero};
}

// Images that carry alt text never make a row "without alt", whatever else is wrong with them.
TEST(FindingsText, OnlyImagesLackingAltCount) {
    using I = store::ImageFindingInput;
    struct Case {
        const char* name;
        std::vector<I> images;
        bool withoutAlt;
    };
    // The position of a case becomes its row number in the stores filled below, so inserting or
    // moving one changes the IDs expected at the end.
    const std::vector<Case> cases = {
        {"no images", {}, false},
        {"alt present, other findings",
         {image("a.png", {ImageFlags::widthMissing, ImageFlags::heightMissing}),
          image("b.png", {ImageFlags::altTooLong, ImageFlags::altLooksLikeFilename, ImageFlags::hasSrcset}),
          image("c.png", ImageFlags::backgroundImage), image("d.png", {})},
         false},
        {"alt missing", {image("a.png", {}), image("b.png", ImageFlags::altMissing)}, true},
        {"alt empty", {image("a.png", {ImageFlags::altEmpty, ImageFlags::widthMissing})}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowHasImageWithoutAlt(c.images), c.withoutAlt) << c.name;
    }

    // The rule counts exactly those rows.
    store::URLStore urls;
    // Both stores are addressed by the same row number, so each case must append exactly one row
    // to each of them.
    store::PageFindings findings;
    for (const Case& c : cases) {
        store::URLStore::Incoming row;
        row.host = "shop.test";
        row.path = "/";
        row.statusCode = 200;
        urls.append(row);
        findings.appendRow({.images = c.images});
    }
    // This rule has no threshold in the catalogue, hence the 0.
    const auto flagged =
        ProblemRule::rule("imagesWithoutAlt")->apply(store::RowIndex::identityUpTo(urls.count()), urls, findings, 0);
    // Cases 2 and 3 are "alt missing" and "alt empty"; in case 2 one image out of two is enough.
    EXPECT_EQ(std::vector<std::uint32_t>(flagged.begin(), flagged.end()), (std::vector<std::uint32_t>{2, 3}));
}

TEST(FindingsText, HreflangIssueOnlyWithAlternatesThatDrawAnIssue) {
    using H = store::HreflangInput;
    EXPECT_FALSE(rowHasHreflangIssue({}, "https://shop.test/"));
    EXPECT_FALSE(rowHasHreflangIssue({H{"de", "https://shop.test/"}, H{"en", "https://shop.test/en"},
                                      H{"x-default", "https://shop.test/"}},
                                     "https://shop.test/"));
    // The page refers to itself and x-default is present, which leaves the language code "deutsch"
    // to draw the issue.
    EXPECT_TRUE(rowHasHreflangIssue({H{"deutsch", "https://shop.test/"}, H{"x-default", "https://shop.test/"}},
                                    "https://shop.test/"));
    EXPECT_TRUE(rowHasHreflangIssue({H{"de", "https://shop.test/de"}}, "https://shop.test/"));  // no self-reference
}

}  // namespace
}  // namespace pelmora
