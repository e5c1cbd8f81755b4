/*
 * Exercises PageFindings, which stores the findings of each page as columns. Appending a row adds
 * one entry to each per-row column and the row's items to the child columns of their families; a
 * row start and a row count then lead a query from a row to its items. Texts go either into intern
 * pools, referenced by id, or into one shared blob, referenced by offset and length. The tests
 * append rows through the shared helper, read them back through the queries, and use
 * PageFindingsRestore where they need to write columns directly, as a loaded snapshot or as
 * damage.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "TesselStore/PageFindings.h"

#include "../../Sources/TesselStore/src/tables/PageFindingsRestore.h"
#include "FindingsRow.h"

using namespace tessel::store;
using tessel::core::InternID;
using tessel::core::InternPool;

namespace {

using Row = tessel::store::testing::FindingsRow;
using tessel::store::testing::append;

// A row with something in every family.
Row fullRow(const std::string& tag) {
    // The tag reaches only the first alternate and the second misspelling. Two rows built with
    // different tags therefore share their remaining texts, which the tests on interning rely on.
    Row r;
    // The second alternate has an empty tag. It is a text of its own with an id in the pool, and a
    // later test looks for that id being reused.
    r.hreflang = {{"de-" + tag, "https://example.com/de/" + tag}, {"", "https://example.com/x"}};
    r.headIssues = {{HeadIssueKind::headDuplicate, "meta"}, {HeadIssueKind::bodyMissing, std::nullopt}};
    r.uncrawlable = {{UncrawlableLinkKind::javascriptHref, "a", "javascript:void(0)"}};
    r.forms = {{FormIssueKind::passwordViaGet, "http://example.com/login"}};
    r.insecure = {{LinkGraph::Kind::prev, "http://example.com/p"}, {LinkGraph::Kind::script, "http://cdn/x.js"}};
    // The two images cover both ends: one with its texts and sizes set, and one with nothing but a
    // flag byte in which each bit is set.
    r.images = {{"/a.png", ImageFlags{ImageFlags::altMissing, ImageFlags::hasSrcset}, "lazy", "webp",
                 ImageSize{800, 600, 400, 300}},
                {std::nullopt, ImageFlags(0xFF), std::nullopt, std::nullopt, ImageSize::zero}};
    r.pdfLinks = {"https://example.com/doc.pdf"};
    r.cookies = {{"sid", "Lax", CookieFlags::secure}, {"tracker", std::nullopt, CookieFlags()}};
    r.custom = {{"price", "9,99 €", 3, CustomFindingFlags::fromExtraction},
                {"search", std::nullopt, 0, CustomFindingFlags{CustomFindingFlags::invalidRule}}};
    r.structured = {{StructuredDataIssueKind::missingRequired, "Product", "offers", "Produkt-Snippets"}};
    r.types = {"Product", "Organization"};
    r.a11y = {{AccessibilityIssueKind::inputWithoutLabel, "<input name=\"q\">"}};
    r.misspellings = {{"Fehlre", 2}, {"Wrot-" + tag, 1}};
    r.grammar = 4;
    r.keywords = 7;
    r.quality = {{ContentQualityIssueKind::soft404}, {ContentQualityIssueKind::loremIpsum}};
    r.axe = {{"color-contrast", AxeImpact::serious}};
    return r;
}

// Every query of one row against what was appended.
void expectRow(const PageFindings& store, std::uint32_t row, const Row& r) {
    // Expects r in the form in which it reads back. Counts beyond a column's range, overlong texts
    // and optional blob texts that are set but empty come back changed, so rows with those need
    // checks of their own.
    const URLID id{row};
    EXPECT_EQ(store.hreflangAlternates(id), r.hreflang);
    EXPECT_EQ(store.headIssues(id), r.headIssues);
    EXPECT_EQ(store.uncrawlableLinks(id), r.uncrawlable);
    EXPECT_EQ(store.formIssues(id), r.forms);
    EXPECT_EQ(store.insecureResources(id), r.insecure);
    EXPECT_EQ(store.images(id), r.images);
    EXPECT_EQ(store.pdfLinks(id), r.pdfLinks);
    EXPECT_EQ(store.cookies(id), r.cookies);
    EXPECT_EQ(store.customFindings(id), r.custom);
    EXPECT_EQ(store.structuredDataIssues(id), r.structured);
    EXPECT_EQ(store.structuredDataTypes(id), r.types);
    EXPECT_EQ(store.accessibilityIssues(id), r.a11y);
    EXPECT_EQ(store.misspelledWords(id), r.misspellings);
    // The two scalar columns are indexed directly, without the bounds handling of the queries, so
    // the row must exist.
    EXPECT_EQ(store.grammarIssueCount()[row], r.grammar);
    EXPECT_EQ(store.metaKeywordsCount()[row], r.keywords);
    // The query returns bare kinds while the input wraps each in a struct, so the kinds are
    // unwrapped before comparing.
    std::vector<ContentQualityIssueKind> quality;
    for (const auto& q : r.quality) quality.push_back(q.kind);
    EXPECT_EQ(store.contentQualityIssues(id), quality);
    EXPECT_EQ(store.axeViolations(id), r.axe);
}

// Sizes of the 32 per-row columns, the 47 child columns and the blob.
struct Sizes {
    std::vector<std::size_t> perRow;
    std::vector<std::size_t> child;
    std::size_t blob = 0;
};

// Classifies by name alone. The fifteen families give 30 columns with these endings, and the two
// scalar counts make 32; a per-row column named differently would be counted as a child column.
bool isPerRow(std::string_view name) {
    return name.ends_with("RowStart") || name.ends_with("RowCount") || name == "grammarIssueCount" ||
           name == "metaKeywordsCount";
}

// Two results are compared position by position, which relies on forEachColumn visiting the
// columns in the same order each time. The blob is not among the visited columns, so its size is
// read separately.
Sizes sizesOf(const PageFindings& store) {
    Sizes s;
    store.forEachColumn([&](std::string_view name, auto column) {
        (isPerRow(name) ? s.perRow : s.child).push_back(column.size());
    });
    s.blob = store.blob().size();
    return s;
}

// Replaces one column of the store with the given values (damage on purpose).
template <class T>
void overwrite(PageFindings& store, std::string_view column, std::vector<T> values) {
    bool found = false;
    // The store is filled through appendRow, so direct writing goes through the restore access
    // that is also used for loading.
    detail::PageFindingsRestore::forEachColumn(store, [&](std::string_view name, auto& c) {
        using Element = std::remove_cvref_t<decltype(*c.data())>;
        // The lambda is compiled for each column type, and this drops the assignment where the
        // types differ. A call with the wrong T thus compiles but leaves found false, which the
        // assertion below reports.
        if constexpr (std::is_same_v<Element, T>) {
            if (name == column) {
                // Takes a number of elements and sets the column to exactly that length, so a
                // column can be cut short on purpose.
                c.assignBytes(values.data(), values.size());
                found = true;
            }
        }
    });
    ASSERT_TRUE(found) << column;
}

}  // namespace

TEST(PageFindingsTest, NewStoreIsEmptyWithNoLoadedPools) {
    PageFindings store;
    EXPECT_EQ(store.rowCount(), 0);
    const Sizes s = sizesOf(store);
    EXPECT_EQ(s.perRow.size(), 32u);
    EXPECT_EQ(s.child.size(), 47u);
    for (auto n : s.perRow) EXPECT_EQ(n, 0u);
    for (auto n : s.child) EXPECT_EQ(n, 0u);
    // Pools are numbered from 0 without gaps, so the loop variable can be cast directly. Before
    // anything is loaded, pool falls back to an empty pool instead of failing.
    for (std::uint8_t p = 0; p < findingsPoolCount; ++p) {
        EXPECT_FALSE(store.loadedPool(FindingsPool(p)).has_value());
        EXPECT_EQ(store.pool(FindingsPool(p)).count(), 0);
    }
    EXPECT_EQ(store.memoryReport().total(), 0);
    // Zero rows give 0.0 instead of a division by zero.
    EXPECT_EQ(store.memoryReport().perRow(store.rowCount()), 0.0);
    EXPECT_TRUE(store.consistencyProblems().empty());
}

TEST(PageFindingsTest, EmptyRowAddsOneEntryToEachPerRowColumnAndNothingElse) {
    PageFindings store;
    append(store, fullRow("a"));
    const Sizes before = sizesOf(store);
    append(store, Row{});
    const Sizes after = sizesOf(store);

    EXPECT_EQ(store.rowCount(), 2);
    // Children and blob must not move for an empty row, while each per-row column must grow by
    // one. A column left out would shift the entries of later rows against their row numbers.
    for (std::size_t i = 0; i < after.perRow.size(); ++i) EXPECT_EQ(after.perRow[i], before.perRow[i] + 1) << i;
    EXPECT_EQ(after.child, before.child);
    EXPECT_EQ(after.blob, before.blob);

    // The new row starts at each family's item count and counts 0.
    EXPECT_EQ(store.imageRowStart()[1], 2u);
    EXPECT_EQ(store.imageRowCount()[1], 0u);
    EXPECT_EQ(store.hreflangRowStart()[1], 2u);
    EXPECT_EQ(store.grammarIssueCount()[1], 0u);
    EXPECT_EQ(store.metaKeywordsCount()[1], 0u);
    expectRow(store, 1, Row{});
    EXPECT_TRUE(store.consistencyProblems().empty());
}

TEST(PageFindingsTest, EveryFamilyReadsBackAsAppended) {
    PageFindings store;
    const Row a = fullRow("a");
    const Row b = fullRow("b");
    append(store, a);
    append(store, Row{});
    append(store, b);
    expectRow(store, 0, a);
    expectRow(store, 1, Row{});
    expectRow(store, 2, b);
    // Repeated texts are interned once: "Product" serves the issue type and both found types.
    EXPECT_EQ(store.structuredTypeID()[0], store.structuredFoundTypeID()[0]);
    // Each full row has one structured data issue and the empty row has none, so index 1 belongs
    // to row 2.
    EXPECT_EQ(store.structuredTypeID()[0], store.structuredTypeID()[1]);
    // A full row has two cookies, so index 2 is the first cookie of row 2, again "sid".
    EXPECT_EQ(store.cookieNameID()[0], store.cookieNameID()[2]);
    // Four misspellings were appended, but "Fehlre" occurs in both full rows, leaving "Fehlre",
    // "Wrot-a" and "Wrot-b".
    EXPECT_EQ(store.misspelledWordPool().count(), 3);
    EXPECT_TRUE(store.consistencyProblems().empty());
}

TEST(PageFindingsTest, SeventyThousandImagesAreAllStoredButTheRowCountIsCapped) {
    PageFindings store;
    Row big;
    big.images.resize(70'000);
    for (std::size_t i = 0; i < big.images.size(); ++i) {
        // The width records the image's own position, so the last image returned shows where the
        // query stopped. The cast wraps after 65,535, which is beyond the positions checked here.
        big.images[i].size.naturalWidth = static_cast<std::uint16_t>(i);
    }
    append(store, big);
    Row next;
    next.images = {{"/next.png", ImageFlags(), std::nullopt, std::nullopt, ImageSize::zero}};
    append(store, next);

    EXPECT_EQ(store.imageFlags().size(), 70'001u);
    EXPECT_EQ(store.imageRowCount()[0], 65'535u);
    // The next row starts after all 70,000 stored images, not after the 65,535 counted ones;
    // otherwise it would read leftovers of the first row. The resulting gap between the counted
    // range and the next start is not a consistency problem.
    EXPECT_EQ(store.imageRowStart()[1], 70'000u);
    const auto images = store.images(URLID{0});
    ASSERT_EQ(images.size(), 65'535u);
    // With 65,535 images returned, the last one is at position 65,534.
    EXPECT_EQ(images.back().size.naturalWidth, 65'534);
    EXPECT_EQ(store.images(URLID{1}), next.images);
    EXPECT_TRUE(store.consistencyProblems().empty());
}

TEST(PageFindingsTest, LongTextsAreCutToTheColumnWidth) {
    PageFindings store;
    const std::string ascii(70'000, 'u');
    // 65,533 ASCII bytes, then a three-byte character over the 65,535-byte cut.
    const std::string cutInside = std::string(65'533, 'x') + "\xE2\x82\xAC" + "tail";
    Row r;
    r.pdfLinks = {ascii, cutInside, std::string(65'535, 'y')};
    append(store, r);

    // The length column has 16 bits, so a text keeps at most 65,535 bytes. The blob receives the
    // cut texts, three times that length, not the full originals.
    EXPECT_EQ(store.pdfLinkURLLength()[0], 65'535u);
    EXPECT_EQ(store.pdfLinkURLLength()[1], 65'535u);
    EXPECT_EQ(store.blob().size(), 3u * 65'535u);
    const auto links = store.pdfLinks(URLID{0});
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0], ascii.substr(0, 65'535));
    // The cut keeps two of the character's three bytes. The blob holds them as they are, and
    // reading replaces the incomplete sequence with U+FFFD, so the returned string has 65,533 + 3
    // = 65,536 bytes, one more than was stored.
    EXPECT_EQ(links[1], std::string(65'533, 'x') + "\xEF\xBF\xBD");
    // A text of exactly the maximum length is not touched.
    EXPECT_EQ(links[2], r.pdfLinks[2]);
}

TEST(PageFindingsTest, CountsAreClampedIntoTheirColumns) {
    struct Case {
        const char* what;
        std::int64_t input;
        std::int64_t stored;
    };
    // Clamping differs from a plain narrowing cast: 5,000,000,000 cut to 32 bits would become
    // 705,032,704, and -5 would become a huge count.
    const Case matchCounts[] = {{"negative", -5, 0},
                                {"above u32", 5'000'000'000, 4'294'967'295},
                                {"u32 max", 4'294'967'295, 4'294'967'295},
                                {"int64 min", std::numeric_limits<std::int64_t>::min(), 0}};
    for (const auto& c : matchCounts) {
        // A new store per case keeps the value under test at row 0, item 0.
        PageFindings store;
        Row r;
        r.custom = {{"rule", "v", c.input, CustomFindingFlags()}};
        append(store, r);
        EXPECT_EQ(store.customFindings(URLID{0}).at(0).matchCount, c.stored) << c.what;
    }
    // This column has 16 bits, where a plain cast would turn 100,000 into 34,464.
    const Case misspellingCounts[] = {{"above u16", 100'000, 65'535}, {"negative", -1, 0}, {"in range", 42, 42}};
    for (const auto& c : misspellingCounts) {
        PageFindings store;
        Row r;
        r.misspellings = {{"wort", c.input}};
        append(store, r);
        EXPECT_EQ(store.misspelledWords(URLID{0}).at(0).count, c.stored) << c.what;
    }
    const Case grammar[] = {{"negative", -1, 0}, {"above u16", 70'000, 65'535}, {"in range", 12, 12}};
    for (const auto& c : grammar) {
        PageFindings store;
        Row r;
        r.grammar = c.input;
        append(store, r);
        EXPECT_EQ(store.grammarIssueCount()[0], c.stored) << c.what;
    }
    // The narrowest of these columns has 8 bits: a plain cast would turn 300 into 44 and -3 into
    // 253.
    const Case keywords[] = {{"above u8", 300, 255}, {"negative", -3, 0}, {"in range", 9, 9}};
    for (const auto& c : keywords) {
        PageFindings store;
        Row r;
        r.keywords = c.input;
        append(store, r);
        EXPECT_EQ(store.metaKeywordsCount()[0], c.stored) << c.what;
    }
}

TEST(PageFindingsTest, OptionalAndEmptyTextsReadBackByTheirRules) {
    PageFindings store;
    Row r;
    // The first link leaves both texts unset and the second sets both to the empty string, so the
    // assertions below show which stored form keeps that difference and which loses it.
    r.uncrawlable = {{UncrawlableLinkKind::onclickWithoutHref, std::nullopt, std::nullopt},
                     {UncrawlableLinkKind::hrefOnNonAnchor, "", ""}};
    r.headIssues = {{HeadIssueKind::invalidElement, ""}, {HeadIssueKind::invalidElement, std::nullopt}};
    r.structured = {{StructuredDataIssueKind::parseError, "", "", ""}};
    r.types = {""};
    r.forms = {{FormIssueKind::httpAction, ""}};
    r.custom = {{"", "", 1, CustomFindingFlags()}};
    append(store, r);

    EXPECT_EQ(store.blob().size(), 0u);
    const auto links = store.uncrawlableLinks(URLID{0});
    ASSERT_EQ(links.size(), 2u);
    // Blob texts have no separate mark for missing: unset and empty are both stored as offset 0
    // with length 0, and both read back as unset.
    EXPECT_EQ(links[0].value, std::nullopt);
    EXPECT_EQ(links[1].value, std::nullopt);
    // Interned texts keep the difference, since unset becomes the none id and the empty string
    // gets an id of its own.
    EXPECT_EQ(links[0].tagName, std::nullopt);
    EXPECT_EQ(links[1].tagName, std::optional<std::string>(""));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(store.uncrawlableValueOffset()[i], 0u);
        EXPECT_EQ(store.uncrawlableValueLength()[i], 0u);
    }

    const auto head = store.headIssues(URLID{0});
    EXPECT_EQ(head[0].tagName, std::optional<std::string>(""));
    EXPECT_EQ(head[1].tagName, std::nullopt);
    EXPECT_EQ(store.headIssueTagID()[1], InternID::none.rawValue);

    // In structured data issues the fields are plain strings, so none can stand for empty without
    // loss: "" is stored as none and reads back as "".
    EXPECT_EQ(store.structuredTypeID()[0], InternID::none.rawValue);
    EXPECT_EQ(store.structuredPropertyID()[0], InternID::none.rawValue);
    EXPECT_EQ(store.structuredFeatureID()[0], InternID::none.rawValue);
    EXPECT_EQ(store.structuredDataIssues(URLID{0}).at(0), (StructuredDataInput{StructuredDataIssueKind::parseError, "", "", ""}));
    // Found types are different: each one is an item of the list, so an empty type gets a real id
    // and stays in the result.
    EXPECT_NE(store.structuredFoundTypeID()[0], InternID::none.rawValue);
    EXPECT_EQ(store.structuredDataTypes(URLID{0}), std::vector<std::string>{""});

    EXPECT_EQ(store.formIssues(URLID{0}).at(0).action, std::nullopt);
    // The value of a custom finding lies in the blob and loses the difference between empty and
    // unset; the name is not optional and stays an empty string.
    EXPECT_EQ(store.customFindings(URLID{0}).at(0).value, std::nullopt);
    EXPECT_EQ(store.customFindings(URLID{0}).at(0).name, "");
}

TEST(PageFindingsTest, StoredBytesOutsideAKindReadAsItsFallback) {
    PageFindings store;
    Row r;
    // Each family gets exactly one item, so replacing its kind column with a single byte below
    // keeps the column lengths consistent.
    r.insecure = {{LinkGraph::Kind::prev, "http://a/"}};
    r.axe = {{"rule", AxeImpact::critical}};
    r.quality = {{ContentQualityIssueKind::soft404}};
    r.headIssues = {{HeadIssueKind::documentTooLarge, std::nullopt}};
    r.uncrawlable = {{UncrawlableLinkKind::javascriptHref, std::nullopt, std::nullopt}};
    r.forms = {{FormIssueKind::passwordViaGet, std::nullopt}};
    r.structured = {{StructuredDataIssueKind::missingRecommended, "T", "", ""}};
    r.a11y = {{AccessibilityIssueKind::positiveTabindex, "x"}};
    append(store, r);
    EXPECT_EQ(store.insecureResourceKind()[0], 12u);
    EXPECT_EQ(store.insecureResources(URLID{0}).at(0).kind, LinkGraph::Kind::prev);

    // read captures the store by reference and queries it again at the call, after the byte has
    // been replaced; a value fetched earlier would miss the change.
    struct Case {
        const char* column;
        std::uint8_t byte;
        std::function<int()> read;
        int expected;
    };
    const URLID row{0};
    // Bytes inside the range are mixed in to show that the fallback is not applied too widely:
    // kind 11 is next and impact 2 is moderate. Kinds 3 and 13 lie outside and become other, and
    // impact 9 becomes minor, which is also what byte 3 reads as.
    const Case cases[] = {
        {"insecureResourceKind", 3, [&] { return int(store.insecureResources(row).at(0).kind); }, int(LinkGraph::Kind::other)},
        {"insecureResourceKind", 13, [&] { return int(store.insecureResources(row).at(0).kind); }, int(LinkGraph::Kind::other)},
        {"insecureResourceKind", 11, [&] { return int(store.insecureResources(row).at(0).kind); }, int(LinkGraph::Kind::next)},
        {"axeImpact", 9, [&] { return int(store.axeViolations(row).at(0).impact); }, int(AxeImpact::minor)},
        {"axeImpact", 3, [&] { return int(store.axeViolations(row).at(0).impact); }, int(AxeImpact::minor)},
        {"axeImpact", 2, [&] { return int(store.axeViolations(row).at(0).impact); }, int(AxeImpact::moderate)},
        {"contentQualityKind", 0, [&] { return int(store.contentQualityIssues(row).at(0)); }, int(ContentQualityIssueKind::lowContent)},
        {"contentQualityKind", 77, [&] { return int(store.contentQualityIssues(row).at(0)); }, int(ContentQualityIssueKind::lowContent)},
        {"headIssueKind", 8, [&] { return int(store.headIssues(row).at(0).kind); }, int(HeadIssueKind::invalidElement)},
        {"uncrawlableKind", 3, [&] { return int(store.uncrawlableLinks(row).at(0).kind); }, int(UncrawlableLinkKind::hrefOnNonAnchor)},
        {"formIssueKind", 2, [&] { return int(store.formIssues(row).at(0).kind); }, int(FormIssueKind::httpAction)},
        {"structuredKind", 200, [&] { return int(store.structuredDataIssues(row).at(0).kind); }, int(StructuredDataIssueKind::parseError)},
        {"a11yKind", 6, [&] { return int(store.accessibilityIssues(row).at(0).kind); }, int(AccessibilityIssueKind::missingLanguage)},
    };
    for (const auto& c : cases) {
        // The changes pile up in one store, but each case reads the column it has just replaced,
        // so earlier cases do not affect it.
        overwrite<std::uint8_t>(store, c.column, {c.byte});
        EXPECT_EQ(c.read(), c.expected) << c.column << " byte " << int(c.byte);
    }
}

TEST(PageFindingsTest, QueriesBeyondTheRowsAreEmpty) {
    PageFindings store;
    append(store, fullRow("a"));
    // With one row stored, 1 is the first index past the end. The none id and a far larger index
    // must give the same empty answer, without an exception.
    for (const URLID row : {URLID::none, URLID{1}, URLID{1'000'000}}) {
        EXPECT_TRUE(store.hreflangAlternates(row).empty());
        EXPECT_TRUE(store.headIssues(row).empty());
        EXPECT_TRUE(store.uncrawlableLinks(row).empty());
        EXPECT_TRUE(store.formIssues(row).empty());
        EXPECT_TRUE(store.insecureResources(row).empty());
        EXPECT_TRUE(store.images(row).empty());
        EXPECT_TRUE(store.pdfLinks(row).empty());
        EXPECT_TRUE(store.cookies(row).empty());
        EXPECT_TRUE(store.customFindings(row).empty());
        EXPECT_TRUE(store.structuredDataIssues(row).empty());
        EXPECT_TRUE(store.structuredDataTypes(row).empty());
        EXPECT_TRUE(store.accessibilityIssues(row).empty());
        EXPECT_TRUE(store.misspelledWords(row).empty());
        EXPECT_TRUE(store.contentQualityIssues(row).empty());
        EXPECT_TRUE(store.axeViolations(row).empty());
    }
}

TEST(PageFindingsTest, RowsAppendedAfterARestoreInternIntoTheLoadedPools) {
    // A store as a snapshot reader leaves it: the columns of one row, loaded pools, rowCount.
    PageFindings original;
    append(original, fullRow("a"));

    PageFindings restored;
    detail::PageFindingsRestore::forEachColumn(restored, [&](std::string_view name, auto& column) {
        // The restore access also visits the blob, while forEachColumn of the store does not, so
        // the blob has to be copied before looking for a column of the same name.
        if (name == "blob") {
            column.assignBytes(original.blob().data(), original.blob().size());
            return;
        }
        original.forEachColumn([&](std::string_view sourceName, auto source) {
            using Target = std::remove_cvref_t<decltype(*column.data())>;
            using Source = std::remove_cvref_t<decltype(*source.data())>;
            // The inner lambda is compiled for each pairing of column types. Without this
            // condition the pairs with different element types would not fit assignBytes.
            if constexpr (std::is_same_v<Target, Source>) {
                if (sourceName == name) column.assignBytes(source.data(), source.size());
            }
        });
    });
    for (std::uint8_t p = 0; p < findingsPoolCount; ++p) {
        // The ids in the copied columns refer to entries of these pools. Going through the
        // serialized form keeps the entries under the same ids, as a snapshot does.
        auto copy = InternPool::fromSerialized(original.pool(FindingsPool(p)).serialized());
        ASSERT_TRUE(copy.has_value());
        detail::PageFindingsRestore::setLoadedPool(restored, FindingsPool(p), std::move(*copy));
    }
    // The row count is a value of its own and has to be set explicitly. Columns, pools and count
    // together must then pass the consistency check.
    detail::PageFindingsRestore::setRowCount(restored, original.rowCount());
    ASSERT_TRUE(restored.consistencyProblems().empty());
    expectRow(restored, 0, fullRow("a"));

    const Row b = fullRow("b");
    append(restored, b);
    expectRow(restored, 0, fullRow("a"));
    expectRow(restored, 1, b);
    // "de-b" is new, "" already occurs: the second alternate reuses the loaded id.
    EXPECT_EQ(restored.hreflangTagID()[3], restored.hreflangTagID()[1]);
    EXPECT_EQ(restored.cookieNameID()[2], restored.cookieNameID()[0]);
    for (std::uint8_t p = 0; p < findingsPoolCount; ++p) {
        // Once a pool is loaded, new texts go into it and the pool for a new store stays unused.
        // Splitting them over two pools would let the same id stand for two texts.
        EXPECT_EQ(restored.buildPool(FindingsPool(p)).count(), 0) << name(FindingsPool(p));
        // Compares addresses: pool hands out the loaded pool itself, not a copy of it.
        EXPECT_EQ(&restored.pool(FindingsPool(p)), &*restored.loadedPool(FindingsPool(p)));
    }
    EXPECT_TRUE(restored.consistencyProblems().empty());
}

TEST(PageFindingsTest, MemoryReportCountsCapacities) {
    PageFindings store;
    store.reserveRows(1000);
    const auto report = store.memoryReport();
    // 15 row starts of 4 bytes, 16 u16 columns, one u8 column.
    EXPECT_EQ(report.fixedColumns, 1000 * (15 * 4 + 16 * 2 + 1));
    EXPECT_EQ(report.blob, 0);
    EXPECT_EQ(report.total(), report.fixedColumns);
    // 60 bytes of row starts, 32 of 16-bit columns and 1 of the 8-bit column make 93 per row.
    EXPECT_DOUBLE_EQ(report.perRow(1000), 93.0);
    EXPECT_EQ(report.perRow(0), 0.0);
    EXPECT_EQ(report.perRow(-3), 0.0);

    // Reserving less never shrinks; appending within the reservation does not grow.
    store.reserveRows(10);
    for (int i = 0; i < 1000; ++i) append(store, Row{});
    EXPECT_EQ(store.memoryReport().fixedColumns, report.fixedColumns);

    // Row 1,001 goes beyond the reservation and is the first to bring texts. The blob is reported
    // by capacity, so the report may exceed its size but not fall below it.
    append(store, fullRow("a"));
    const auto after = store.memoryReport();
    EXPECT_GE(after.blob, static_cast<std::int64_t>(store.blob().size()));
    EXPECT_EQ(after.schemaNamePool, store.schemaNamePool().byteSize());
    EXPECT_GT(after.schemaNamePool, 0);

    // With one byte in each of the ten parts, a part left out of the sum would show as a total of
    // 9.
    PageFindings::MemoryReport ten{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ten.total(), 10);
    EXPECT_DOUBLE_EQ(ten.perRow(4), 2.5);
}

TEST(PageFindingsTest, KindsFlagsAndImageSize) {
    // Each raw value rejected here is the first one after the last valid value of its kind, where
    // a range check that is off by one would show.
    EXPECT_FALSE(headIssueKindFromRaw(8).has_value());
    EXPECT_FALSE(axeImpactFromRaw(4).has_value());
    EXPECT_EQ(formIssueKindFromRaw(1), FormIssueKind::passwordViaGet);
    EXPECT_FALSE(formIssueKindFromRaw(2).has_value());
    EXPECT_FALSE(uncrawlableLinkKindFromRaw(3).has_value());
    EXPECT_FALSE(contentQualityIssueKindFromRaw(3).has_value());
    EXPECT_FALSE(accessibilityIssueKindFromRaw(6).has_value());
    EXPECT_FALSE(structuredDataIssueKindFromRaw(8).has_value());
    // A kind's raw value equals its position in the list, so these numberings start at 0 and have
    // no gaps.
    for (std::size_t i = 0; i < allHeadIssueKinds.size(); ++i) EXPECT_EQ(std::size_t(allHeadIssueKinds[i]), i);
    for (std::size_t i = 0; i < allStructuredDataIssueKinds.size(); ++i) {
        EXPECT_EQ(std::size_t(allStructuredDataIssueKinds[i]), i);
        EXPECT_EQ(isWarning(allStructuredDataIssueKinds[i]), i == 7);
    }

    const std::pair<const char*, AxeImpact> impacts[] = {
        {"CRITICAL", AxeImpact::critical}, {"Serious", AxeImpact::serious}, {"moderate", AxeImpact::moderate},
        {"minor", AxeImpact::minor},       {"", AxeImpact::minor},          {"severe", AxeImpact::minor},
    };
    // Upper and lower case are treated alike. Empty and unknown words do not fail but become
    // minor, the same fallback that unknown stored bytes get.
    for (const auto& [text, impact] : impacts) EXPECT_EQ(axeImpactFromString(text), impact) << text;

    // A first value of 0 is enough to count as not measured, even with the others set. Zero in the
    // second and fourth place does not matter.
    EXPECT_FALSE((ImageSize{0, 10, 10, 10}).hasMeasurements());
    EXPECT_TRUE((ImageSize{10, 0, 10, 0}).hasMeasurements());
    EXPECT_EQ(ImageSize::zero, (ImageSize{0, 0, 0, 0}));

    const ImageFlags flags{ImageFlags::altMissing, ImageFlags::backgroundImage};
    // The two flags are the lowest and the highest bit of the byte, so combining them has to work
    // over its full width.
    EXPECT_EQ(flags.rawValue, 0x81);
    EXPECT_TRUE(flags.contains(ImageFlags::backgroundImage));
    EXPECT_FALSE(flags.contains(ImageFlags::altEmpty));
    EXPECT_EQ((flags & ImageFlags::altMissing), ImageFlags::altMissing);
    EXPECT_EQ((CustomFindingFlags::fromSnippet | CustomFindingFlags::rejectedAsUnsafe).rawValue, 0x0C);
}

TEST(PageFindingsTest, DamagedColumnsAreReadInsideTheirBoundsAndReported) {
    PageFindings store;
    append(store, fullRow("a"));
    append(store, fullRow("b"));
    ASSERT_TRUE(store.consistencyProblems().empty());

    // Row 1's images start beyond the items, row 0 counts more images than exist.
    overwrite<std::uint32_t>(store, "imageRowStart", {0, 1'000'000});
    overwrite<std::uint16_t>(store, "imageRowCount", {60'000, 2});
    // A URL past the blob's end, a text of length 0 with an offset.
    overwrite<std::uint32_t>(store, "pdfLinkURLOffset", {0xFFFF'FF00u, 5});
    overwrite<std::uint16_t>(store, "pdfLinkURLLength", {500, 0});
    // Ids past their pools, and one child column shorter than its family.
    overwrite<std::uint32_t>(store, "cookieNameID", {0, 1, 999, 0xFFFF'FFFEu});
    // One entry for four images: the shortest column of a family limits how many items can be
    // read, which leaves a single image with an unknown format id.
    overwrite<std::uint32_t>(store, "imageFormatID", {7});
    overwrite<std::uint32_t>(store, "hreflangRowStart", {0});

    const auto images0 = store.images(URLID{0});
    EXPECT_EQ(images0.size(), 1u);  // only one item in every image column
    EXPECT_TRUE(store.images(URLID{1}).empty());
    const auto pdf = store.pdfLinks(URLID{0});
    ASSERT_EQ(pdf.size(), 1u);
    // An unreadable text does not remove its item: the link stays in the list with an empty
    // string.
    EXPECT_EQ(pdf[0], "");
    const auto cookies = store.cookies(URLID{1});
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].name, "");
    EXPECT_EQ(cookies[1].name, "");
    // An unknown id follows the type of its field: an optional format reads as unset, a required
    // cookie name as empty.
    EXPECT_EQ(images0[0].format, std::nullopt);
    // Row 1 exists, but its entry in the shortened row start column does not, so its range is
    // taken as empty.
    EXPECT_TRUE(store.hreflangAlternates(URLID{1}).empty());

    const auto problems = store.consistencyProblems();
    auto has = [&](PageFindingsProblem::Kind kind, std::string_view column) {
        for (const auto& p : problems) {
            if (p.kind == kind && p.column == column) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(PageFindingsProblem::Kind::rowRange, "imageRowStart"));
    EXPECT_TRUE(has(PageFindingsProblem::Kind::columnLength, "imageFormatID"));
    EXPECT_TRUE(has(PageFindingsProblem::Kind::columnLength, "hreflangRowStart"));
    EXPECT_TRUE(has(PageFindingsProblem::Kind::textRange, "pdfLinkURLOffset"));
    EXPECT_TRUE(has(PageFindingsProblem::Kind::unknownID, "cookieNameID"));
    // This offset column was not changed. Its row start column was, and that must not be reported
    // as damage to the texts as well.
    EXPECT_FALSE(has(PageFindingsProblem::Kind::textRange, "hreflangURLOffset"));
    for (const auto& p : problems) EXPECT_FALSE(p.description().empty());

    // The argument limits how many problems are collected; the damage above yields more than two.
    EXPECT_EQ(store.consistencyProblems(2).size(), 2u);
}

TEST(PageFindingsTest, ACopyMadeThroughTheQueriesEqualsTheOriginal) {
    PageFindings original;
    // Rows 0, 3, 6 and so on up to 18 are empty, seven of the twenty, so empty rows lie between
    // filled ones and at the start.
    for (int i = 0; i < 20; ++i) append(original, i % 3 == 0 ? Row{} : fullRow(std::to_string(i)));

    PageFindings copy;
    copy.reserveRows(original.rowCount());
    for (std::uint32_t r = 0; r < original.rowCount(); ++r) {
        const URLID id{r};
        std::vector<ContentQualityInput> quality;
        // The query returns kinds, whereas appendRow takes input structs, so each kind is wrapped
        // again.
        for (auto k : original.contentQualityIssues(id)) quality.push_back({k});
        // The vectors returned by these queries are temporaries that live until the call ends, so
        // appendRow has to take over whatever it keeps.
        copy.appendRow({
            .hreflang = original.hreflangAlternates(id),
            .headIssues = original.headIssues(id),
            .uncrawlableLinks = original.uncrawlableLinks(id),
            .formIssues = original.formIssues(id),
            .insecureResources = original.insecureResources(id),
            .images = original.images(id),
            .pdfLinks = original.pdfLinks(id),
            .cookies = original.cookies(id),
            .customFindings = original.customFindings(id),
            .structuredData = original.structuredDataIssues(id),
            .structuredTypes = original.structuredDataTypes(id),
            .accessibility = original.accessibilityIssues(id),
            .misspellings = original.misspelledWords(id),
            .grammarIssues = original.grammarIssueCount()[r],
            .metaKeywordsCount = original.metaKeywordsCount()[r],
            .contentQuality = quality,
            .axeViolations = original.axeViolations(id),
        });
    }
    // Comparing raw columns is stricter than comparing query results: ids and offsets match only
    // if the copy interned its texts and filled its blob in the same order as the original.
    original.forEachColumn([&](std::string_view name, auto column) {
        copy.forEachColumn([&](std::string_view otherName, auto other) {
            if constexpr (std::is_same_v<decltype(column), decltype(other)>) {
                if (name == otherName) {
                    EXPECT_TRUE(std::equal(column.begin(), column.end(), other.begin(), other.end())) << name;
                }
            }
        });
    });
    // The blob is not visited by forEachColumn and is compared separately.
    EXPECT_TRUE(std::equal(original.blob().begin(), original.blob().end(), copy.blob().begin(), copy.blob().end()));
}
