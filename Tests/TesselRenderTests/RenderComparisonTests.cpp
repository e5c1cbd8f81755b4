/*
 * Compares a page's raw snapshot with its rendered one and checks the differences reported: links
 * found on one side only, meta fields that changed, and text lengths. Each test builds two small
 * snapshots and reads one comparison. Together they fix that changed fields make a page rely on
 * rendering, while longer text alone does not.
 */
#include <gtest/gtest.h>

#include <TesselRender/RenderComparison.h>

using namespace tessel::render;

TEST(RenderComparison, EqualSnapshotsShowNoDifference) {
    const PageSnapshot page{{"/a", "/b"}, "Hallo Welt", {{"title", "T"}, {"description", ""}}};
    const RenderComparison c = RenderComparison::compare(page, page);
    EXPECT_TRUE(c.linksOnlyAfterRendering.empty());
    EXPECT_TRUE(c.linksOnlyInRawHTML.empty());
    EXPECT_TRUE(c.changedMetaFields.empty());
    EXPECT_EQ(c.rawTextLength, c.renderedTextLength);
    EXPECT_EQ(c.textGrowth(), 0);
    EXPECT_FALSE(c.reliesOnRendering());
}

// Fields are given out of order and must come back by name: canonical, description, title. The
// field "same" is equal on both sides and must not be listed, which leaves three.
TEST(RenderComparison, ChangedFieldsAreSortedByName) {
    const PageSnapshot raw{{}, "", {{"title", "Alt"}, {"description", "alt"}, {"canonical", "/alt"}, {"same", ""}}};
    const PageSnapshot rendered{{}, "", {{"title", "Neu"}, {"description", "neu"}, {"canonical", "/neu"}, {"same", ""}}};
    const RenderComparison c = RenderComparison::compare(raw, rendered);
    ASSERT_EQ(c.changedMetaFields.size(), 3u);
    EXPECT_EQ(c.changedMetaFields[0], (MetaFieldChange{"canonical", "/alt", "/neu"}));
    EXPECT_EQ(c.changedMetaFields[1], (MetaFieldChange{"description", "alt", "neu"}));
    EXPECT_EQ(c.changedMetaFields[2], (MetaFieldChange{"title", "Alt", "Neu"}));
    EXPECT_TRUE(c.reliesOnRendering());
}

// A field missing on one side counts as changed, with an empty optional for that side rather than
// an empty text.
TEST(RenderComparison, FieldsPresentOnOneSideOnly) {
    const PageSnapshot raw{{}, "", {{"robots", "noindex"}}};
    const PageSnapshot rendered{{}, "", {{"title", "Gerendert"}}};
    const RenderComparison c = RenderComparison::compare(raw, rendered);
    ASSERT_EQ(c.changedMetaFields.size(), 2u);
    EXPECT_EQ(c.changedMetaFields[0], (MetaFieldChange{"robots", "noindex", std::nullopt}));
    EXPECT_EQ(c.changedMetaFields[1], (MetaFieldChange{"title", std::nullopt, "Gerendert"}));
}

// Links are not normalized, so "/a" and "/a/" are two different links. Length counts characters as
// a reader sees them: the letter e with a combining accent is two code points but counts as 1.
// Growth is rendered minus raw and may be negative, here 1 - 25 = -24.
TEST(RenderComparison, LinksAreExactTextsAndTextCountsCharacters) {
    const PageSnapshot raw{{"/a", "/roh"}, "Lange Seite mit viel Text", {}};
    const PageSnapshot rendered{{"/a/", "/roh"}, "e\u0301", {}};
    const RenderComparison c = RenderComparison::compare(raw, rendered);
    EXPECT_EQ(c.linksOnlyAfterRendering, (std::set<std::string>{"/a/"}));
    EXPECT_EQ(c.linksOnlyInRawHTML, (std::set<std::string>{"/a"}));
    EXPECT_EQ(c.renderedTextLength, 1);
    EXPECT_EQ(c.textGrowth(), 1 - 25);
}

TEST(RenderComparison, LongerTextAloneDoesNotRelyOnRendering) {
    const PageSnapshot raw{{"/a"}, "kurz", {}};
    const PageSnapshot rendered{{"/a"}, "viel l\u00e4nger", {}};
    const RenderComparison c = RenderComparison::compare(raw, rendered);
    EXPECT_GT(c.textGrowth(), 0);
    EXPECT_FALSE(c.reliesOnRendering());
}
