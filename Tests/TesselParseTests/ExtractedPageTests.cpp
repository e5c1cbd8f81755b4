/*
 * Checks the value types of an extracted page without parsing any HTML: the raw numbers behind the
 * enums, the link flag bits, and the queries ExtractedPage derives from its own fields. Tests fill
 * in a page by hand, often after checking what an untouched page returns, so a failure here points
 * at the query rather than at the parser. The link queries all read the one links vector and
 * differ in which kind, flags or URL scheme they accept. The closing tests cover fingerprint
 * distance, the error type and the default content area.
 */
#include <gtest/gtest.h>

#include "TesselParse/ExtractedPage.h"

using namespace tessel::parse;

namespace {
// Leaves the anchor text unset, so the queries tested here can depend only on URL, kind, flags and
// hreflang.
ExtractedLink link(std::string url, LinkKind kind, LinkFlags flags = {}, std::optional<std::string> hreflang = {})
{
    return ExtractedLink{std::move(url), std::nullopt, std::move(hreflang), kind, flags};
}
}  // namespace

TEST(LinkKind, RawValues)
{
    EXPECT_EQ(allLinkKinds.size(), 12u);
    EXPECT_EQ(allLinkKinds.front(), LinkKind::anchor);
    EXPECT_EQ(allLinkKinds.back(), LinkKind::prev);
    // The round trip catches a kind that is in allLinkKinds but that linkKindFromRaw does not
    // accept.
    for (LinkKind kind : allLinkKinds) EXPECT_EQ(linkKindFromRaw(static_cast<uint8_t>(kind)), kind);
    // 3 is a hole inside the numbering, not its end: the layer test below turns raw 12 into prev,
    // but raw 3 into the fallback kind.
    EXPECT_EQ(linkKindFromRaw(3), std::nullopt);
    EXPECT_EQ(linkKindFromRaw(13), std::nullopt);
    EXPECT_EQ(linkKindFromRaw(255), std::nullopt);
    // For each smaller enum the last valid number is paired with the first invalid one, so adding
    // a case means moving both lines.
    EXPECT_EQ(headIssueKindFromRaw(7), HeadIssueKind::documentTooLarge);
    EXPECT_EQ(headIssueKindFromRaw(8), std::nullopt);
    EXPECT_EQ(uncrawlableLinkKindFromRaw(2), UncrawlableLinkKind::javascriptHref);
    EXPECT_EQ(uncrawlableLinkKindFromRaw(3), std::nullopt);
    EXPECT_EQ(formIssueKindFromRaw(1), FormIssueKind::passwordViaGet);
    EXPECT_EQ(formIssueKindFromRaw(2), std::nullopt);
}

TEST(LinkKind, ExpandsFrontier)
{
    std::vector<LinkKind> expanding;
    // The result follows the order of allLinkKinds, so the expected list pins that order as well
    // as the choice of kinds.
    for (LinkKind kind : allLinkKinds) {
        if (expandsFrontier(kind)) expanding.push_back(kind);
    }
    EXPECT_EQ(expanding, (std::vector<LinkKind>{LinkKind::anchor, LinkKind::canonical, LinkKind::alternate,
                                                 LinkKind::next, LinkKind::prev}));
    // The non-HTML flag stops an alternate link but not an anchor, and lying outside the head
    // stops neither the alternate nor its expansion.
    EXPECT_FALSE(expandsFrontier(LinkKind::alternate, LinkFlags::nonHTMLType));
    EXPECT_TRUE(expandsFrontier(LinkKind::alternate, LinkFlags::outsideHead));
    EXPECT_TRUE(expandsFrontier(LinkKind::anchor, LinkFlags::nonHTMLType | LinkFlags::nofollow));
    EXPECT_FALSE(expandsFrontier(LinkKind::image, LinkFlags{}));
}

TEST(LinkFlags, Bits)
{
    // Each flag has a bit of its own, so flags combine by OR: the raw byte 0x30 in the layer test
    // is nonHTMLType plus outsideHead.
    EXPECT_EQ(LinkFlags::nofollow.rawValue, 0x01);
    EXPECT_EQ(LinkFlags::ugc.rawValue, 0x02);
    EXPECT_EQ(LinkFlags::sponsored.rawValue, 0x04);
    EXPECT_EQ(LinkFlags::containsImage.rawValue, 0x08);
    EXPECT_EQ(LinkFlags::nonHTMLType.rawValue, 0x10);
    EXPECT_EQ(LinkFlags::outsideHead.rawValue, 0x20);
    LinkFlags both = LinkFlags::ugc | LinkFlags::outsideHead;
    EXPECT_TRUE(both.contains(LinkFlags::ugc));
    EXPECT_FALSE(both.contains(LinkFlags::nofollow));
}

TEST(ExtractedPage, IsIndexable)
{
    ExtractedPage page;
    EXPECT_TRUE(page.isIndexable());
    // Matching ignores case and takes noindex as a substring, which is why "noindexing" also
    // blocks. A prefix naming one crawler does not hide the "NONE" after it.
    for (const char* robots : {"NoIndex, follow", "none", "noindexing", "googlebot: NONE"}) {
        page.metaRobots = robots;
        EXPECT_FALSE(page.isIndexable()) << robots;
    }
    page.metaRobots = "index, follow";
    EXPECT_TRUE(page.isIndexable());
}

TEST(ExtractedPage, HreflangAlternates)
{
    ExtractedPage page;
    // An entry needs both the alternate kind and an hreflang: /feed lacks the language and /en is
    // an anchor. The third result field is false for /fr because its link carries outsideHead.
    page.links = {
        link("/de", LinkKind::alternate, {}, "de"),
        link("/feed", LinkKind::alternate),
        link("/en", LinkKind::anchor, {}, "en"),
        link("/fr", LinkKind::alternate, LinkFlags::outsideHead, "fr"),
    };
    EXPECT_EQ(page.hreflangAlternates(),
              (std::vector<HreflangAlternate>{{"de", "/de", true}, {"fr", "/fr", false}}));
}

TEST(ExtractedPage, NextAndPrev)
{
    ExtractedPage page;
    EXPECT_EQ(page.nextURL(), std::nullopt);
    // With two next links the first in document order wins, so /2 is returned and /3 is ignored.
    page.links = {link("/a", LinkKind::anchor), link("/2", LinkKind::next), link("/3", LinkKind::next),
                  link("/0", LinkKind::prev)};
    EXPECT_EQ(page.nextURL(), "/2");
    EXPECT_EQ(page.prevURL(), "/0");
}

TEST(ExtractedPage, PixelWidths)
{
    ExtractedPage page;
    EXPECT_EQ(page.titlePixelWidth(), std::nullopt);
    EXPECT_EQ(page.descriptionPixelWidth(), std::nullopt);
    page.title = "Hallo";
    page.metaDescription = "Hallo";
    ASSERT_TRUE(page.titlePixelWidth());
    EXPECT_NEAR(*page.titlePixelWidth(), 45.56, 1e-9);
    // The description is measured at 14/20 of the title scale: the same word gives 45.56 * 0.7 =
    // 31.892.
    EXPECT_NEAR(*page.descriptionPixelWidth(), 45.56 * 14 / 20, 1e-9);
}

TEST(ExtractedPage, InsecureResources)
{
    ExtractedPage page;
    // Only loaded resources count, so the anchor and the canonical are left out despite http. The
    // scheme is compared without regard to case, and a URL starting with // has no scheme of its
    // own to be insecure.
    page.links = {
        link("http://a/x.css", LinkKind::stylesheet), link("HTTP://a/i.png", LinkKind::image),
        link("https://a/s.js", LinkKind::script),     link("http://a/f", LinkKind::iframe),
        link("http://a/", LinkKind::anchor),          link("http://a/c", LinkKind::canonical),
        link("//a/p.js", LinkKind::script),
    };
    std::vector<MixedContentReference> expected{{"http://a/x.css", LinkKind::stylesheet},
                                                {"HTTP://a/i.png", LinkKind::image},
                                                {"http://a/f", LinkKind::iframe}};
    EXPECT_EQ(page.insecureResourceReferences(), expected);
    EXPECT_EQ(page.mixedContentReferences(true), expected);
    // The argument switches the whole list: false gives nothing, whatever the links are.
    EXPECT_TRUE(page.mixedContentReferences(false).empty());
}

TEST(ExtractedPage, RenderSnapshotFields)
{
    ExtractedPage page;
    RenderSnapshotFields empty = page.renderSnapshotFields();
    EXPECT_TRUE(empty.metaFields.empty());
    EXPECT_TRUE(empty.links.empty());
    EXPECT_EQ(empty.text, "");

    page.title = "T";
    // A canonical that is present but empty stays in the map, while fields never set are left out.
    page.canonical = "";
    page.wordCount = 3;
    page.links = {link("/a", LinkKind::anchor), link("/a", LinkKind::image), link("/b", LinkKind::script)};
    RenderSnapshotFields fields = page.renderSnapshotFields();
    EXPECT_EQ(fields.metaFields, (std::map<std::string, std::string>{{"title", "T"}, {"canonical", ""}}));
    // Links are a set of URLs without their kind, so the anchor and the image on /a collapse into
    // one entry.
    EXPECT_EQ(fields.links, (std::set<std::string>{"/a", "/b"}));
    // The text holds one x per counted word: 3 gives "xxx" and an untouched page gives "".
    EXPECT_EQ(fields.text, "xxx");
}

TEST(Fingerprint, HammingDistance)
{
    EXPECT_EQ(hammingDistance(0, 0), 0);
    EXPECT_EQ(hammingDistance(0, ~uint64_t{0}), 64);
    // 1011 XOR 0110 is 1101, which has three bits set.
    EXPECT_EQ(hammingDistance(0b1011, 0b0110), 3);
}

TEST(ExtractionError, CasesAndTexts)
{
    ExtractionError failed = ExtractionError::failed(-3);
    EXPECT_EQ(failed.kind(), ExtractionError::Kind::failed);
    EXPECT_EQ(failed.code(), -3);
    EXPECT_STREQ(failed.what(), "failed(code: -3)");
    EXPECT_STREQ(ExtractionError::extractorUnavailable().what(), "extractorUnavailable");
    // Equality takes in the code, not just the kind: -2 equals -2 but differs from -4.
    EXPECT_EQ(ExtractionError::failed(-2), ExtractionError::failed(-2));
    EXPECT_FALSE(ExtractionError::failed(-2) == ExtractionError::failed(-4));
}

TEST(ContentAreaConfig, Standard)
{
    EXPECT_EQ(ContentAreaConfig::standard().excludedTags,
              (std::vector<std::string>{"nav", "header", "footer", "aside"}));
    EXPECT_TRUE(ContentAreaConfig::standard().classIDPatterns.empty());
}
