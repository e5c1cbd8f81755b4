/*
 * Builds small pages in memory and checks how link texts are normalised, judged and grouped by
 * target. One helper makes a link, another wraps links into a page, and the tests then read the
 * findings by index, in the order in which the links went in. Grouping works on the normalised
 * text, so spelling variants of one text are compared together.
 */
#include <gtest/gtest.h>

#include "TesselParse/AnchorTextAnalyzer.h"

using namespace tessel::parse;

namespace {

// A missing text (nullopt) and a text made of blanks are different inputs, so the optional is
// handed on unchanged.
ExtractedLink anchor(std::string url, std::optional<std::string> text, LinkFlags flags = {}) {
    ExtractedLink link;
    link.url = std::move(url);
    link.anchorText = std::move(text);
    link.kind = LinkKind::anchor;
    link.flags = flags;
    return link;
}

ExtractedPage pageWith(std::vector<ExtractedLink> links) {
    ExtractedPage page;
    page.links = std::move(links);
    return page;
}

}  // namespace

TEST(AnchorTextAnalyzer, NoAnchorsNoFindings) {
    ExtractedLink stylesheet = anchor("/a.css", "x");
    // The link still carries the text "x", so its kind alone has to keep it out of the result.
    stylesheet.kind = LinkKind::stylesheet;
    EXPECT_EQ(AnchorTextAnalyzer::standard().analyze(pageWith({})), AnchorTextAnalysisResult{});
    EXPECT_EQ(AnchorTextAnalyzer::standard().analyze(pageWith({stylesheet})), AnchorTextAnalysisResult{});
}

TEST(AnchorTextAnalyzer, GenericTextsAfterNormalisation) {
    auto result = AnchorTextAnalyzer::standard().analyze(pageWith({
        anchor("/a", " Klicken  Sie\nHIER "),
        anchor("/b", "hier!"),
        anchor("/c", "mehr\u00a0"),  // a no-break space is white space too
    }));
    ASSERT_EQ(result.findings.size(), 3u);
    // The ends are trimmed, the double space and the line break each become one space, and
    // capitals are lowered; originalText keeps the raw form.
    EXPECT_EQ(result.findings[0].normalizedText, "klicken sie hier");
    EXPECT_TRUE(result.findings[0].isGeneric);
    EXPECT_EQ(result.findings[0].originalText, " Klicken  Sie\nHIER ");
    EXPECT_FALSE(result.findings[1].isGeneric);  // punctuation stays part of the text
    EXPECT_TRUE(result.findings[2].isGeneric);
}

TEST(AnchorTextAnalyzer, EmptyAndImageOnlyAnchors) {
    auto result = AnchorTextAnalyzer::standard().analyze(pageWith({
        anchor("/img", std::nullopt, LinkFlags::containsImage),
        anchor("/ws", " \t ", LinkFlags::containsImage),
        anchor("/none", std::nullopt),
    }));
    ASSERT_EQ(result.findings.size(), 3u);
    EXPECT_TRUE(result.findings[0].isEmpty && result.findings[0].isImageOnly);
    EXPECT_TRUE(result.findings[1].isEmpty && result.findings[1].isImageOnly);
    EXPECT_EQ(result.findings[1].originalText, " \t ");
    EXPECT_TRUE(result.findings[2].isEmpty);
    EXPECT_FALSE(result.findings[2].isImageOnly);
    EXPECT_FALSE(result.findings[0].isGeneric);
    EXPECT_TRUE(result.inconsistentTargets.empty());  // empty texts never group
}

TEST(AnchorTextAnalyzer, CustomGenericSets) {
    // The set's own entries are normalised as well, otherwise " MEHR " could not match the link
    // text "mehr".
    AnchorTextAnalyzer custom({" MEHR "});
    EXPECT_TRUE(custom.analyze(pageWith({anchor("/x", "mehr")})).findings[0].isGeneric);
    AnchorTextAnalyzer none({});
    EXPECT_FALSE(none.analyze(pageWith({anchor("/x", "hier")})).findings[0].isGeneric);
}

TEST(AnchorTextAnalyzer, InconsistentTargetsAreDistinctAndSorted) {
    auto result = AnchorTextAnalyzer::standard().analyze(pageWith({
        anchor("/z", "mehr"), anchor("/a", "Mehr"), anchor("/z", "mehr"),
        anchor("/same", "Preise"), anchor("/same", "preise"),
        anchor("/caf1", "Caf\u00e9"), anchor("/caf2", "Cafe\u0301"),  // canonically equal texts
    }));
    // Seven links give three texts, but both "preise" links lead to /same, which is one distinct
    // target and so no inconsistency.
    ASSERT_EQ(result.inconsistentTargets.size(), 2u);
    EXPECT_EQ(result.inconsistentTargets[0], (AnchorTextInconsistency{"caf\u00e9", {"/caf1", "/caf2"}}));
    EXPECT_EQ(result.inconsistentTargets[1], (AnchorTextInconsistency{"mehr", {"/a", "/z"}}));
}
