/*
 * Checks three independent findings for a page: too few words, an error page served with status
 * 200, and placeholder text. The braces in the cases hold status, word count, title and body text
 * in that order. One page can have several findings, and they come out in the order low content,
 * soft 404, lorem ipsum, which the tests rely on when they index the result.
 */
#include "TesselParse/ContentQualityAudit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessel::parse;
using Kind = ContentQualityIssueKind;

namespace {

// The bytes C3 B6 are "ö" in UTF-8. A hex escape runs on as long as hex digits follow; the "r"
// ends it here.
const std::string lowDetail199 = "199 W\xC3\xB6rter (Schwelle 200)";
const std::string soft404Detail = "200er-Antwort, die nach Fehlerseite aussieht";
const std::string loremDetail = "Platzhaltertext im Inhalt";

std::vector<Kind> kinds(const std::vector<ContentQualityIssue>& issues) {
    std::vector<Kind> out;
    for (const auto& i : issues) out.push_back(i.kind);
    return out;
}

}  // namespace

TEST(ContentQualityAudit, LowContentThreshold) {
    EXPECT_EQ(ContentQualityAudit::defaultLowContentThreshold, 200);
    // The threshold itself is enough: 199 words are reported at 200, while 200 words are not.
    EXPECT_EQ(ContentQualityAudit::evaluate({200, 199, "Produkte", ""}, 200),
              (std::vector<ContentQualityIssue>{{Kind::lowContent, lowDetail199}}));
    EXPECT_TRUE(ContentQualityAudit::evaluate({200, 200, "Produkte", ""}, 200).empty());
    EXPECT_EQ(ContentQualityAudit::evaluate({200, 57, "Produkte", ""})[0].detail,
              "57 W\xC3\xB6rter (Schwelle 200)");
    EXPECT_EQ(ContentQualityAudit::evaluate({200, 0, "Produkte", ""}, 1000)[0].detail,
              "0 W\xC3\xB6rter (Schwelle 1000)");
    // Three words would be far too few, but low content is not reported for a 404 answer.
    EXPECT_TRUE(ContentQualityAudit::evaluate({404, 3, "Produkte", ""}).empty());
}

TEST(ContentQualityAudit, Table) {
    struct Case {
        ContentQualityPage page;
        std::vector<Kind> expected;
    };
    // Titles match by substring, so "Terror" counts because it contains "error". A blank title
    // counts as an error page at 5 words but no longer at 6. The 301 row shows that placeholder
    // text is reported without a 200 status; in the 500 row "lorem" alone is not enough.
    const std::vector<Case> cases{
        {{200, 800, "Seite nicht gefunden", ""}, {Kind::soft404}},
        {{200, 800, "Terror im Zoo", ""}, {Kind::soft404}},
        {{200, 800, "Fehlermeldungen verstehen", ""}, {Kind::soft404}},
        {{200, 800, "PAGE NOT FOUND", ""}, {Kind::soft404}},
        {{200, 800, "ERROR", ""}, {Kind::soft404}},
        {{404, 800, "Seite nicht gefunden", ""}, {}},
        {{200, 5, "", ""}, {Kind::lowContent, Kind::soft404}},
        {{200, 5, " \t\u3000", ""}, {Kind::lowContent, Kind::soft404}},
        {{200, 6, "", ""}, {Kind::lowContent}},
        {{200, 800, "", ""}, {}},
        {{200, 3, "\n\r", ""}, {Kind::lowContent}},  // line breaks are not blanks here
        {{301, 0, "Lorem ipsum", ""}, {Kind::loremIpsum}},
        {{500, 0, "Fehler", "lorem"}, {}},
        {{200, 800, "Shop", "Text mit LOREM IPSUM darin"}, {Kind::loremIpsum}},
        {{200, 800, "Shop", "... Dolor Sit Amet ..."}, {Kind::loremIpsum}},
        {{200, 2, "404 lorem ipsum", ""}, {Kind::lowContent, Kind::soft404, Kind::loremIpsum}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kinds(ContentQualityAudit::evaluate(c.page)), c.expected) << c.page.title << "/" << c.page.status;
    }
}

TEST(ContentQualityAudit, DetailsAreTheFixedTexts) {
    // One word also triggers low content, which takes index 0 and moves the two fixed texts to 1
    // and 2.
    const auto issues = ContentQualityAudit::evaluate({200, 1, "Error", "lorem ipsum"});
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[1].detail, soft404Detail);
    EXPECT_EQ(issues[2].detail, loremDetail);
}

TEST(ContentQualityAudit, LowerCasingIsUnicode) {
    // Full default mapping: "İ" and German capitals lower-case before the substring test.
    EXPECT_TRUE(ContentQualityAudit::isSoft404({200, 800, "SEITE EXISTIERT NICHT", ""}));
    EXPECT_TRUE(ContentQualityAudit::isSoft404({200, 800, "\u00dcBER: NICHT GEFUNDEN", ""}));
    EXPECT_TRUE(ContentQualityAudit::isLoremIpsum({0, 0, "", "DOLOR SIT AMET \u00c4\u00d6\u00dc"}));
}
