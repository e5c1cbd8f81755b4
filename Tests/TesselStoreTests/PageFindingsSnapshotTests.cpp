/*
 * Checks the file format that PageFindingsSnapshot writes and how it reads such files back. write
 * lays out a header, a table with one offset and length per section, and then the sections; Mapped
 * opens a file or a slice of one, and materialize rebuilds a PageFindings from it. The tests
 * compare stores before and after this path, inspect the raw bytes through small offset helpers,
 * and patch bytes to see which Failure case comes out. Damage may be noticed while opening or
 * while materializing, so the failure tests cover both steps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TesselStore/PageFindingsSnapshot.h"
#include "TesselStore/Snapshot.h"
#include "FindingsRow.h"
#include "TestSupport.h"

namespace tessel::store {
namespace {

using testing::ScratchDir;
using testing::readFile;
using testing::writeFile;
using Case = SnapshotFailure::Case;
using S = PageFindingsSnapshot::Section;

using Row = testing::FindingsRow;
using testing::append;

// The number i goes into texts, the rendered width and the grammar count, so rows that were
// swapped or shifted on reading would not compare equal. The second image leaves its optional
// texts unset, to cover missing values beside present ones.
Row richRow(int i) {
    const std::string n = std::to_string(i);
    Row r;
    r.hreflang = {{"de", "https://example.com/de/" + n}, {"en", "https://example.com/en/" + n}};
    r.headIssues = {{HeadIssueKind::headDuplicate, "meta"}, {HeadIssueKind::bodyMissing, std::nullopt}};
    r.uncrawlable = {{UncrawlableLinkKind::javascriptHref, "a", "javascript:go(" + n + ")"}};
    r.forms = {{FormIssueKind::passwordViaGet, "/login" + n}};
    r.insecure = {{LinkGraph::Kind::other, "http://cdn.example.com/x" + n + ".js"}};
    r.images = {{"/img/" + n + ".png", ImageFlags::altMissing | ImageFlags::hasSrcset, "lazy", "png",
                 ImageSize{640, 480, static_cast<std::uint16_t>(320 + i), 240}},
                {std::nullopt, ImageFlags{}, std::nullopt, std::nullopt, ImageSize::zero}};
    r.pdfLinks = {"https://example.com/doc" + n + ".pdf"};
    r.cookies = {{"session", "Lax", CookieFlags::secure}};
    r.custom = {{"price", "19,99 " + n, 3, CustomFindingFlags::fromExtraction}};
    r.structured = {{StructuredDataIssueKind::missingRequired, "Product", "name", "Product snippets"}};
    r.types = {"Product", "Offer"};
    r.a11y = {{AccessibilityIssueKind::linkWithoutName, "<a href=\"/x\">"}};
    r.misspellings = {{"Wort" + n, 2}};
    r.grammar = i;
    r.keywords = 3;
    r.quality = {{ContentQualityIssueKind::soft404}};
    r.axe = {{"color-contrast", AxeImpact::serious}};
    return r;
}

// Compares what the queries return, not how it is stored; pools and row starts need checks of
// their own. The assertion on the row count comes first because the loop bound is taken from a,
// and it leaves this helper, not the calling test.
void expectSameRows(const PageFindings& a, const PageFindings& b) {
    ASSERT_EQ(a.rowCount(), b.rowCount());
    for (std::int64_t i = 0; i < a.rowCount(); ++i) {
        const URLID row{static_cast<std::uint32_t>(i)};
        EXPECT_EQ(a.hreflangAlternates(row), b.hreflangAlternates(row)) << i;
        EXPECT_EQ(a.headIssues(row), b.headIssues(row)) << i;
        EXPECT_EQ(a.uncrawlableLinks(row), b.uncrawlableLinks(row)) << i;
        EXPECT_EQ(a.formIssues(row), b.formIssues(row)) << i;
        EXPECT_EQ(a.insecureResources(row), b.insecureResources(row)) << i;
        EXPECT_EQ(a.images(row), b.images(row)) << i;
        EXPECT_EQ(a.pdfLinks(row), b.pdfLinks(row)) << i;
        EXPECT_EQ(a.cookies(row), b.cookies(row)) << i;
        EXPECT_EQ(a.customFindings(row), b.customFindings(row)) << i;
        EXPECT_EQ(a.structuredDataIssues(row), b.structuredDataIssues(row)) << i;
        EXPECT_EQ(a.structuredDataTypes(row), b.structuredDataTypes(row)) << i;
        EXPECT_EQ(a.accessibilityIssues(row), b.accessibilityIssues(row)) << i;
        EXPECT_EQ(a.misspelledWords(row), b.misspelledWords(row)) << i;
        EXPECT_EQ(a.contentQualityIssues(row), b.contentQualityIssues(row)) << i;
        EXPECT_EQ(a.axeViolations(row), b.axeViolations(row)) << i;
    }
    // The four-iterator form of std::equal also compares the lengths, so a missing entry at the
    // end counts as a difference.
    EXPECT_TRUE(std::equal(a.grammarIssueCount().begin(), a.grammarIssueCount().end(),
                           b.grammarIssueCount().begin(), b.grammarIssueCount().end()));
    EXPECT_TRUE(std::equal(a.metaKeywordsCount().begin(), a.metaKeywordsCount().end(),
                           b.metaKeywordsCount().begin(), b.metaKeywordsCount().end()));
}

// memcpy allows any byte position, aligned or not. The value is taken in the host's byte order,
// which has to match the little-endian fields of the file. There is no bounds check, so at + 8
// must lie within the buffer.
std::uint64_t u64(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putU64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
// The table starts after the 24-byte header and spends 16 bytes per section, offset first and
// length 8 bytes later. For axeRulePool, section 87, the offset is at 24 + 1,392 = 1,416 and the
// length at 1,424.
std::uint64_t entryOffset(const std::vector<std::uint8_t>& b, S s) { return u64(b, 24 + 16 * static_cast<std::size_t>(s)); }
std::uint64_t entryLength(const std::vector<std::uint8_t>& b, S s) { return u64(b, 32 + 16 * static_cast<std::size_t>(s)); }

// Opening and materializing share one try block, so the caller learns the case without knowing
// which step found the damage. Exceptions of other types pass through and fail the test.
Case failureOf(const std::string& path) {
    try {
        PageFindingsSnapshot::Mapped mapped(path);
        (void)mapped.materialize();
    } catch (const PageFindingsSnapshot::Failure& failure) {
        return failure.kind();
    }
    // Reaching this point means that the file loaded. The failure is recorded here, and the value
    // returned next is one that no caller in these tests expects.
    ADD_FAILURE() << "no failure for " << path;
    return Case::cannotCreate;
}

TEST(PageFindingsSnapshot, EmptyStoreWritesTheMinimalFile) {
    ScratchDir dir;
    const std::string path = dir.file("empty.bin");
    PageFindingsSnapshot::write(PageFindings(), path);
    const auto bytes = readFile(path);
    // The table ends at 24 + 88 * 16 = 1,432 and is padded to 1,440. Eight pools of 8 bytes follow
    // at steps of 16, the last one from 1,552 to 1,560. This has to be an ASSERT because the
    // checks below index into the bytes.
    ASSERT_EQ(bytes.size(), 1'560u);
    // After the first eight bytes come the version 13 and the section count 88, four bytes each,
    // then the row count 0 in eight bytes.
    const std::vector<std::uint8_t> head = {0x00, 0x54, 0x46, 0x49, 0x4e, 0x44, 0x00, 0x01, 0x0d, 0x00, 0x00, 0x00,
                                            0x58, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 24), head);
    // These sections come before the first pool in the file. With length 0 they take no space, so
    // they share the offset at which that pool begins.
    for (int i = 0; i <= 25; ++i) {
        EXPECT_EQ(entryOffset(bytes, static_cast<S>(i)), 1'440u) << i;
        EXPECT_EQ(entryLength(bytes, static_cast<S>(i)), 0u) << i;
    }
    // An empty pool still occupies 8 bytes. Rounding up to the next multiple of 16 turns the end
    // at 1,448 into a start at 1,456, and so on.
    const std::vector<std::pair<S, std::uint64_t>> pools = {
        {S::hreflangTagPool, 1'440}, {S::tagNamePool, 1'456},    {S::imageAttrPool, 1'472},
        {S::cookieAttrPool, 1'488},  {S::customNamePool, 1'504}, {S::schemaNamePool, 1'520},
        {S::misspelledWordPool, 1'536}, {S::axeRulePool, 1'552}};
    for (const auto& [pool, offset] : pools) {
        EXPECT_EQ(entryOffset(bytes, pool), offset) << PageFindingsSnapshot::name(pool);
        EXPECT_EQ(entryLength(bytes, pool), 8u) << PageFindingsSnapshot::name(pool);
    }
    // Empty sections sit where the next pool in file order begins.
    EXPECT_EQ(entryOffset(bytes, S::imageFlags), 1'472u);
    EXPECT_EQ(entryOffset(bytes, S::imageNaturalWidth), 1'472u);
    EXPECT_EQ(entryOffset(bytes, S::imageRowCount), 1'472u);
    EXPECT_EQ(entryOffset(bytes, S::axeRowCount), 1'552u);
    // The gap between the table and the first section must be written as zeros, otherwise two
    // files with equal content could differ.
    for (std::size_t i = 1'432; i < 1'440; ++i) EXPECT_EQ(bytes[i], 0) << i;

    PageFindingsSnapshot::Mapped mapped(path);
    EXPECT_EQ(mapped.rowCount(), 0);
    EXPECT_EQ(mapped.materialize().rowCount(), 0);
}

TEST(PageFindingsSnapshot, RoundTripKeepsEveryFamilyTextAndPool) {
    ScratchDir dir;
    PageFindings findings;
    // The empty row in the middle checks that zero-length ranges survive and that the rows after
    // it keep their own items.
    for (int i = 0; i < 5; ++i) append(findings, i == 2 ? Row{} : richRow(i));
    const std::string path = dir.file("rich.bin");
    PageFindingsSnapshot::write(findings, path);
    PageFindingsSnapshot::Mapped mapped(path);
    EXPECT_EQ(mapped.rowCount(), 5);
    const PageFindings restored = mapped.materialize();
    expectSameRows(findings, restored);
    for (int p = 0; p < static_cast<int>(findingsPoolCount); ++p) {
        const auto which = static_cast<FindingsPool>(p);
        // Equal serialized pools mean that the ids in the columns still name the same texts after
        // loading.
        EXPECT_EQ(restored.pool(which).serialized(), findings.pool(which).serialized()) << name(which);
        EXPECT_TRUE(restored.loadedPool(which).has_value());
    }
    EXPECT_TRUE(restored.consistencyProblems().empty());

    // The restored store writes the same bytes again (loaded pools are the ones written).
    const std::string again = dir.file("again.bin");
    PageFindingsSnapshot::write(restored, again);
    EXPECT_EQ(readFile(again), readFile(path));
}

TEST(PageFindingsSnapshot, ImageSizesComeBeforeImageRowRanges) {
    ScratchDir dir;
    PageFindings findings;
    for (int i = 0; i < 4; ++i) {
        Row r;
        r.images = {{"/i" + std::to_string(i), ImageFlags{}, std::nullopt, std::nullopt,
                     ImageSize{static_cast<std::uint16_t>(i + 1), 2, 3, static_cast<std::uint16_t>(4 + i)}}};
        append(findings, r);
    }
    const std::string path = dir.file("images.bin");
    PageFindingsSnapshot::write(findings, path);
    const auto bytes = readFile(path);
    // Each size section holds four 2-byte values, 8 bytes, so without padding the next one would
    // start off a 16-byte boundary. The order matters as well: the row ranges and the attribute
    // pool come later in the file.
    for (S size : {S::imageNaturalWidth, S::imageNaturalHeight, S::imageRenderedWidth, S::imageRenderedHeight}) {
        for (S later : {S::imageRowStart, S::imageRowCount, S::imageAttrPool}) {
            EXPECT_LT(entryOffset(bytes, size), entryOffset(bytes, later));
        }
        EXPECT_EQ(entryOffset(bytes, size) % 16, 0u);
    }
    // The mapping is a temporary that ends with this statement, so the restored store must not
    // depend on it in the checks below.
    const PageFindings restored = PageFindingsSnapshot::Mapped(path).materialize();
    expectSameRows(findings, restored);
    EXPECT_TRUE(std::equal(restored.imageRowStart().begin(), restored.imageRowStart().end(),
                           findings.imageRowStart().begin(), findings.imageRowStart().end()));
    EXPECT_TRUE(std::equal(restored.imageRenderedHeight().begin(), restored.imageRenderedHeight().end(),
                           findings.imageRenderedHeight().begin(), findings.imageRenderedHeight().end()));
}

TEST(PageFindingsSnapshot, SaturatedRowCountKeepsEveryItem) {
    ScratchDir dir;
    PageFindings findings;
    Row big;
    // Even positions get "en" and odd ones "de", all with empty URLs, so the row has far more
    // items than a 16-bit count can express.
    for (int i = 0; i < 70'000; ++i) big.hreflang.push_back({i % 2 ? "de" : "en", ""});
    append(findings, big);
    Row small;
    small.hreflang = {{"fr", "https://example.com/fr"}};
    append(findings, small);
    const std::string path = dir.file("big.bin");
    PageFindingsSnapshot::write(findings, path);
    const PageFindings restored = PageFindingsSnapshot::Mapped(path).materialize();
    ASSERT_EQ(restored.hreflangRowCount().size(), 2u);
    EXPECT_EQ(restored.hreflangRowCount()[0], 65'535);
    // The count stops at 65,535, but the distance between neighbouring row starts still gives
    // 70,000. Loading has to accept this mismatch, and row 1 must begin after all of the big row's
    // items.
    EXPECT_EQ(restored.hreflangRowStart()[1] - restored.hreflangRowStart()[0], 70'000u);
    EXPECT_EQ(restored.hreflangTagID().size(), 70'001u);
    EXPECT_EQ(restored.hreflangAlternates(URLID{1}), small.hreflang);
}

TEST(PageFindingsSnapshot, SliceOfALargerFile) {
    ScratchDir dir;
    PageFindings findings;
    append(findings, richRow(7));
    const std::string part = dir.file("part.bin");
    PageFindingsSnapshot::write(findings, part);
    const auto partBytes = readFile(part);
    // The slice begins one whole page into the container, matching the granularity at which files
    // are mapped. Section offsets count from the start of the slice, and the non-zero filler on
    // both sides would show up if they were applied to the container instead.
    std::vector<std::uint8_t> container(framing::Mapping::pageSize(), 0xAB);
    container.insert(container.end(), partBytes.begin(), partBytes.end());
    container.insert(container.end(), 100, 0xCD);
    writeFile(dir.file("container"), container);
    PageFindingsSnapshot::Mapped mapped(dir.file("container"), static_cast<std::int64_t>(framing::Mapping::pageSize()),
                                        static_cast<std::int64_t>(partBytes.size()));
    expectSameRows(findings, mapped.materialize());
}

// A damaged copy of a one-row file, and the failure it must give.
struct Damage {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything. They change
    // the bytes in place and may also resize the vector.
    void (*apply)(std::vector<std::uint8_t>&);
    Case expected;
};

TEST(PageFindingsSnapshot, DamagedFilesFailWithTheirCase) {
    ScratchDir dir;
    PageFindings oneRow;
    append(oneRow, richRow(1));
    const std::string good = dir.file("good.bin");
    PageFindingsSnapshot::write(oneRow, good);
    const std::string empty = dir.file("empty.bin");
    PageFindingsSnapshot::write(PageFindings(), empty);

    // Two entries worked out: the row has two alternates, so moving its start to 1 makes the range
    // end at 3, past the items. Cutting a pool's length to 4 leaves less than the 8 bytes that
    // even an empty pool takes. The patches find their section through the file's own table, which
    // is still intact when they read it.
    const std::vector<Damage> damages = {
        {"version 12", [](auto& b) { putU32(b, 8, 12); }, Case::unsupportedVersion},
        {"version 14", [](auto& b) { putU32(b, 8, 14); }, Case::unsupportedVersion},
        {"URL store magic",
         [](auto& b) { std::memcpy(b.data(), Snapshot::magic.data(), 8); }, Case::notASnapshot},
        {"80 sections with rows", [](auto& b) { putU32(b, 12, 80); }, Case::truncated},
        {"row start past the items",
         [](auto& b) { putU32(b, entryOffset(b, S::hreflangRowStart), 1); }, Case::truncated},
        {"text past the blob",
         [](auto& b) { putU32(b, entryOffset(b, S::pdfLinkURLOffset), 0xFFFF'0000u); }, Case::truncated},
        {"per-row section too short",
         [](auto& b) { putU64(b, 32 + 16 * static_cast<std::size_t>(S::grammarIssueCount), 0); }, Case::truncated},
        {"section past the end",
         [](auto& b) { putU64(b, 32 + 16 * static_cast<std::size_t>(S::blob), 1u << 30); }, Case::truncated},
        {"row count above the rows", [](auto& b) { putU64(b, 16, 2); }, Case::truncated},
        {"pool too short",
         [](auto& b) { putU64(b, 32 + 16 * static_cast<std::size_t>(S::cookieAttrPool), 4); }, Case::corruptInternPool},
        {"short file", [](auto& b) { b.resize(20); }, Case::notASnapshot},
    };
    const auto goodBytes = readFile(good);
    for (const Damage& d : damages) {
        // Each case starts from a fresh copy, so damages do not add up. The mapping made in
        // failureOf is gone before the next round overwrites the same path.
        auto bytes = goodBytes;
        d.apply(bytes);
        const std::string path = dir.file("damaged.bin");
        writeFile(path, bytes);
        EXPECT_EQ(failureOf(path), d.expected) << d.what;
    }
    auto emptyBytes = readFile(empty);
    // The same patch gives truncated on a file with a row. Here no column is expected to hold
    // entries, so the lost sections 80 to 87 surface through a pool instead; axeRulePool is number
    // 87.
    putU32(emptyBytes, 12, 80);
    writeFile(dir.file("empty80.bin"), emptyBytes);
    EXPECT_EQ(failureOf(dir.file("empty80.bin")), Case::corruptInternPool);

    EXPECT_EQ(failureOf(dir.file("missing.bin")), Case::cannotOpen);
}

TEST(PageFindingsSnapshot, MutatedCopiesLoadOrThrow) {
    ScratchDir dir;
    PageFindings findings;
    for (int i = 0; i < 3; ++i) append(findings, richRow(i));
    const std::string good = dir.file("good.bin");
    PageFindingsSnapshot::write(findings, good);
    const auto original = readFile(good);
    const std::string path = dir.file("mutated.bin");
    int loaded = 0, failed = 0;
    // The odd step makes the changed position wander through the 16-byte table entries and the
    // 4-byte values instead of hitting the same byte of each.
    for (std::size_t at = 0; at < original.size(); at += 29) {
        for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            auto bytes = original;
            bytes[at] = value;
            writeFile(path, bytes);
            try {
                const PageFindings restored = PageFindingsSnapshot::Mapped(path).materialize();
                // Damage to a text or an id need not stop the load, so the queries are run as
                // well. They have to cope with such values without throwing, since any exception
                // other than Failure ends the test.
                for (std::int64_t r = 0; r < restored.rowCount(); ++r) {
                    const URLID row{static_cast<std::uint32_t>(r)};
                    (void)restored.hreflangAlternates(row);
                    (void)restored.images(row);
                    (void)restored.customFindings(row);
                    (void)restored.axeViolations(row);
                }
                ++loaded;
            } catch (const PageFindingsSnapshot::Failure&) {
                ++failed;
            }
        }
    }
    // Position 0 already guarantees both outcomes: the byte there is 0x00, so writing 0x00 leaves
    // the file intact and it loads, while 0xFF spoils the leading magic and fails.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(failed, 0);
}

TEST(PageFindingsSnapshot, UnversionedTextOfFailures) {
    ScratchDir dir;
    auto bytes = std::vector<std::uint8_t>();
    PageFindingsSnapshot::write(PageFindings(), dir.file("f.bin"));
    bytes = readFile(dir.file("f.bin"));
    putU32(bytes, 8, 12);
    writeFile(dir.file("f.bin"), bytes);
    try {
        PageFindingsSnapshot::Mapped mapped(dir.file("f.bin"));
        FAIL();
    } catch (const PageFindingsSnapshot::Failure& failure) {
        // The failure carries the version found in the file, not the supported one, and its
        // message puts that number in parentheses after the case name.
        EXPECT_EQ(failure.version(), 12u);
        EXPECT_STREQ(failure.what(), "unsupportedVersion(12)");
    }
}

TEST(PageFindingsSnapshot, WriteIntoAMissingFolderCannotCreate) {
    ScratchDir dir;
    // write does not create parent folders. The failure names the path it was given, so a caller
    // can report it.
    const std::string path = dir.file("no/such/folder/f.bin");
    try {
        PageFindingsSnapshot::write(PageFindings(), path);
        FAIL();
    } catch (const PageFindingsSnapshot::Failure& failure) {
        EXPECT_EQ(failure.kind(), Case::cannotCreate);
        EXPECT_EQ(failure.text(), path);
    }
}

TEST(PageFindingsSnapshot, SectionNamesFollowTheTable) {
    EXPECT_EQ(PageFindingsSnapshot::name(S::hreflangTagID), "hreflangTagID");
    EXPECT_EQ(PageFindingsSnapshot::name(S::blob), "blob");
    EXPECT_EQ(PageFindingsSnapshot::name(S::imageAttrPool), "imageAttrPool");
    EXPECT_EQ(PageFindingsSnapshot::name(S::structuredFeatureID), "structuredFeatureID");
    EXPECT_EQ(static_cast<int>(S::axeRulePool), 87);
    EXPECT_EQ(PageFindingsSnapshot::sectionFromRaw(87), S::axeRulePool);
    EXPECT_FALSE(PageFindingsSnapshot::sectionFromRaw(88).has_value());
    // Every store column has a section of its own name.
    std::size_t columns = 0;
    // Matching by name ties the store's columns to the section table: a column added to the store
    // without a section of the same name is reported here. The count closes the sum, because 79
    // columns, 8 pools and the blob make up the 88 sections.
    PageFindings().forEachColumn([&](std::string_view column, const auto&) {
        bool found = false;
        for (std::uint64_t i = 0; i < PageFindingsSnapshot::sectionCount; ++i) {
            found = found || PageFindingsSnapshot::name(*PageFindingsSnapshot::sectionFromRaw(i)) == column;
        }
        EXPECT_TRUE(found) << column;
        ++columns;
    });
    EXPECT_EQ(columns, 79u);
}

}  // namespace
}  // namespace tessel::store
