/*
 * Checks the snapshot file format end to end: a store is written to a file, mapped, materialised
 * into a new store and compared with the first. Some tests read the raw bytes to fix the header,
 * table and section positions, and others patch those bytes and expect a particular failure or a
 * store that still reads well. The helpers build stores from numbered rows, load a path in one
 * step and turn a thrown failure into a value. Because most patches go straight to a table entry
 * or a row within a column, the tests depend on the offsets of the layout and must change with it.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TesselStore/Snapshot.h"

namespace tessel::store {
namespace {

using testing::makeRow;
using testing::readFile;
using testing::readLE;
using testing::ScratchDir;
using testing::writeFile;
using testing::writeLE;
using Failure = Snapshot::Failure;
using Case = SnapshotFailure::Case;

// Position of a section's table entry: 24 bytes of fixed header, then 16 bytes per section, offset
// first and length 8 bytes later. Section 21, for example, has its entry at 24 + 336 = 360.
constexpr std::size_t tableEntry(Snapshot::Section s) { return 24 + 16 * static_cast<std::size_t>(s); }

// The mapping ends when this function returns, so the tests that load this way also show that the
// store does not need the mapped file any more. Failures from mapping and from the content checks
// both reach the caller as exceptions.
URLStore load(const std::string& path, std::int64_t offset = 0, std::optional<std::int64_t> length = std::nullopt) {
    Snapshot::Mapped mapped(path, offset, length);
    return mapped.materialize();
}

// Other exception types are not caught, so they fail the test instead of passing for a snapshot
// failure.
std::optional<Failure> failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// Row i comes from makeRow(i), which lets a test call makeRow again later to get the text it
// expects.
URLStore storeWithRows(std::uint32_t rows) {
    URLStore store;
    for (std::uint32_t i = 0; i < rows; ++i) store.append(makeRow(i));
    return store;
}

// Compares columns, blob and pools first and then the texts read through them, so a difference can
// be traced to storage or to lookup. The count check returns from this helper at once, because the
// row loop would otherwise index past the shorter store.
void expectEqualStores(const URLStore& a, const URLStore& b) {
    ASSERT_EQ(a.count(), b.count());
// Expands to one comparison per entry in the column list, so a column added to the list is
// compared without a change here.
#define TESSEL_TEST_COMPARE(name, type, section) \
    EXPECT_TRUE(testing::sameElements(a.name(), b.name())) << "column " #name;
    TESSEL_URLSTORE_COLUMNS(TESSEL_TEST_COMPARE)
#undef TESSEL_TEST_COMPARE
    EXPECT_TRUE(testing::sameElements(a.blob(), b.blob()));
    // Ranges and storage must match as well as the count: the same texts in another order would
    // give other ids.
    auto samePool = [](const core::InternPool& x, const core::InternPool& y) {
        return x.count() == y.count() && std::ranges::equal(x.ranges(), y.ranges()) &&
               std::ranges::equal(x.storage(), y.storage());
    };
    EXPECT_TRUE(samePool(a.hosts(), b.hosts()));
    EXPECT_TRUE(samePool(a.contentTypes(), b.contentTypes()));
    for (std::uint32_t r = 0; r < a.count(); ++r) {
        const URLID id{r};
        // Compared as wholes: a mismatch of a long title should not print it.
        EXPECT_TRUE(a.absoluteString(id) == b.absoluteString(id)) << "row " << r;
        EXPECT_TRUE(a.title(id) == b.title(id)) << "row " << r;
        EXPECT_TRUE(a.h2(id) == b.h2(id)) << "row " << r;
        EXPECT_TRUE(a.language(id) == b.language(id)) << "row " << r;
        EXPECT_TRUE(a.contentType(id) == b.contentType(id)) << "row " << r;
    }
}

TEST(Snapshot, EmptyStoreFile) {
    ScratchDir dir;
    const auto path = dir.file("empty.tessel");
    Snapshot::write(URLStore(), path);
    const auto bytes = readFile(path);
    // The header and 72 table entries take 24 + 1,152 = 1,176 bytes, rounded up to 1,184. The two
    // pools take 8 bytes each, at 1,184 and 1,200, and the end at 1,208 is padded to 1,216, where
    // the remaining empty sections are placed.
    ASSERT_EQ(bytes.size(), 1'216u);

    // After the first eight bytes come the version at 8, the number of sections at 12 (0x48 is 72)
    // and the 64-bit row count at 16, all little-endian. The tests below patch these same
    // positions.
    const std::vector<std::uint8_t> head{0x00, 0x54, 0x45, 0x53, 0x53, 0x4c, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00,
                                         0x48, 0x00, 0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 24), head);
    for (std::size_t s = 0; s < Snapshot::sectionCount; ++s) {
        const auto offset = readLE<std::uint64_t>(bytes, 24 + 16 * s);
        const auto length = readLE<std::uint64_t>(bytes, 32 + 16 * s);
        if (s <= 20) {
            EXPECT_EQ(offset, 1'184u) << s;
            EXPECT_EQ(length, 0u) << s;
        } else if (s == 21) {
            EXPECT_EQ(offset, 1'184u);
            EXPECT_EQ(length, 8u);
        } else if (s == 22) {
            EXPECT_EQ(offset, 1'200u);
            EXPECT_EQ(length, 8u);
        } else {
            EXPECT_EQ(offset, 1'216u) << s;
            EXPECT_EQ(length, 0u) << s;
        }
    }
    // Padding, two empty pools and the closing padding are all zero bytes.
    for (std::size_t i = 1'176; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;

    // A file without rows is valid and has to load, not only to be written.
    const URLStore back = load(path);
    EXPECT_EQ(back.count(), 0);
    EXPECT_EQ(back.hosts().count(), 0);
}

TEST(Snapshot, SectionPlacementOfThreeRows) {
    ScratchDir dir;
    const auto path = dir.file("three.tessel");
    Snapshot::write(storeWithRows(3), path);
    const auto bytes = readFile(path);
    EXPECT_EQ(readLE<std::uint64_t>(bytes, 16), 3u);
    // Three 8-byte values end at 1,184 + 24 = 1,208, so simhash starts at 1,216. It ends at 1,240,
    // which puts pathOffset at 1,248; its three 4-byte values end at 1,260 and pathLength follows
    // at 1,264 with 3 * 2 = 6 bytes.
    EXPECT_EQ(readLE<std::uint64_t>(bytes, tableEntry(Snapshot::Section::urlHash)), 1'184u);
    EXPECT_EQ(readLE<std::uint64_t>(bytes, tableEntry(Snapshot::Section::simhash)), 1'216u);
    EXPECT_EQ(readLE<std::uint64_t>(bytes, tableEntry(Snapshot::Section::pathOffset)), 1'248u);
    EXPECT_EQ(readLE<std::uint64_t>(bytes, tableEntry(Snapshot::Section::pathLength)), 1'264u);
    EXPECT_EQ(readLE<std::uint64_t>(bytes, tableEntry(Snapshot::Section::pathLength) + 8), 6u);

    // Every section: 16-aligned, payload within the file, zeros in every gap; the file ends
    // with the last byte of the last section.
    std::uint64_t end = 0;
    // Marks each payload byte, so what stays unmarked after the header is padding and can be
    // checked for zeros.
    std::vector<bool> covered(bytes.size(), false);
    for (std::size_t s = 0; s < Snapshot::sectionCount; ++s) {
        const auto offset = readLE<std::uint64_t>(bytes, 24 + 16 * s);
        const auto length = readLE<std::uint64_t>(bytes, 32 + 16 * s);
        EXPECT_EQ(offset % 16, 0u) << s;
        // An offset below the previous end would mean overlapping sections. An equal one is fine,
        // as after an empty section.
        EXPECT_GE(offset, end) << "sections follow table order";
        end = offset + length;
        for (std::uint64_t i = offset; i < end; ++i) covered[i] = true;
    }
    EXPECT_EQ(end, bytes.size());
    for (std::size_t i = Snapshot::headerBytes; i < bytes.size(); ++i) {
        if (!covered[i]) {
            EXPECT_EQ(bytes[i], 0) << "gap byte " << i;
        }
    }
    // The blob, the pools and the later columns follow the layout's own computation.
    const auto layout = Snapshot::layout(3, readLE<std::uint64_t>(bytes, tableEntry(Snapshot::Section::blob) + 8),
                                         readLE<std::uint64_t>(bytes, tableEntry(Snapshot::Section::hostPool) + 8),
                                         readLE<std::uint64_t>(bytes, tableEntry(Snapshot::Section::contentTypePool) + 8));
    for (std::size_t s = 0; s < Snapshot::sectionCount; ++s) {
        EXPECT_EQ(layout[s].offset, readLE<std::uint64_t>(bytes, 24 + 16 * s)) << s;
    }
}

TEST(Snapshot, WriteMapMaterializeGivesTheSameStore) {
    ScratchDir dir;
    URLStore store = storeWithRows(300);
    auto longRow = makeRow(300);
    // Both texts are longer than a 16-bit length can express, which is 65,535. The second one has
    // 65,534 + 2 = 65,536 bytes in UTF-8, so the limit falls inside its last character. The loaded
    // store must return the same text as the store that was written.
    longRow.title = std::string(70'000, 'y');
    longRow.h2 = std::string(65'534, 'b') + "ö";
    store.append(longRow);
    store.setLinkCounts(URLID{5}, 12, 34);
    // Row 300 is the last row, the highest target allowed, and row 8 below points to itself.
    store.setRedirectTarget(URLID{7}, URLID{300});
    store.setCanonicalTarget(URLID{8}, URLID{8});
    const auto path = dir.file("round.tessel");
    Snapshot::write(store, path);

    Snapshot::Mapped mapped(path);
    EXPECT_EQ(mapped.count(), 301);
    EXPECT_EQ(mapped.fileBytes(), static_cast<std::int64_t>(readFile(path).size()));
    const URLStore back = mapped.materialize();
    expectEqualStores(store, back);

    // The materialised store answers from its loaded pools; the build pools stay empty.
    ASSERT_NE(back.loadedHosts(), nullptr);
    ASSERT_NE(back.loadedContentTypes(), nullptr);
    EXPECT_EQ(back.buildHosts().count(), 0);
    EXPECT_EQ(back.buildContentTypes().count(), 0);
    // Compares addresses: hosts() must hand out the loaded pool itself, not a copy or the empty
    // build pool.
    EXPECT_EQ(&back.hosts(), back.loadedHosts());

    // Writing the loaded store again gives the same bytes: loaded pools win for writing too.
    const auto again = dir.file("again.tessel");
    // Equal bytes also show that writing depends only on the contents of the store, not on how it
    // was built.
    Snapshot::write(back, again);
    EXPECT_EQ(readFile(again), readFile(path));
}

// Large columns load into fresh mapped memory, leaving zero pages unwritten: a store of many
// rows with all-zero, sparse and full columns must come back byte for byte, and the checks must
// still see a bad row deep in a column that is zero nearly everywhere.
TEST(Snapshot, LargeStoreWithZeroAndSparseColumnsLoadsByteForByte) {
    ScratchDir dir;
    constexpr std::uint32_t rows = 300'000;
    // Only the last row of each full group gets an h2: 39,999, 79,999 and so on up to 279,999,
    // seven in all. In a 4-byte column they lie 160,000 bytes apart, so many whole pages between
    // them are zero.
    constexpr std::uint32_t sparseEvery = 40'000;
    URLStore store;
    for (std::uint32_t i = 0; i < rows; ++i) {
        URLStore::Incoming r = makeRow(i);
        // Emptied for every row, so that their columns hold no text; h2 is then set again for the
        // few sparse rows.
        for (std::string* text : {&r.viewport, &r.charset, &r.ampHTMLHref, &r.ogTitle, &r.ogDescription, &r.ogImage,
                                  &r.twitterTitle, &r.twitterDescription, &r.twitterImage, &r.nextURL, &r.prevURL,
                                  &r.metaKeywords, &r.metaRobots, &r.xRobotsTag, &r.h2}) {
            text->clear();
        }
        if (i % sparseEvery == sparseEvery - 1) r.h2 = "Zweite " + std::to_string(i);
        r.titlePixelWidth = 0;
        r.pdfPageCount = 0;
        store.append(r);
    }
    // A single redirect close to the end of its column, which a load that stops early would miss.
    store.setRedirectTarget(URLID{rows - 2}, URLID{3});
    const auto path = dir.file("large.tessel");
    Snapshot::write(store, path);
    const auto written = readFile(path);

    {
        // The inner scope frees this large store before the damaged copies are loaded.
        const URLStore back = load(path);
        ASSERT_EQ(back.count(), rows);
        EXPECT_TRUE(testing::sameElements(store.h2Length(), back.h2Length()));
        EXPECT_TRUE(testing::sameElements(store.ogTitleOffset(), back.ogTitleOffset()));
        EXPECT_TRUE(testing::sameElements(store.redirectsTo(), back.redirectsTo()));
        // Row 79,999 carries a text and its neighbour 80,000 does not, so a column shifted by one
        // row would fail here.
        EXPECT_EQ(back.h2(URLID{2 * sparseEvery - 1}), "Zweite " + std::to_string(2 * sparseEvery - 1));
        EXPECT_EQ(back.h2(URLID{2 * sparseEvery}), "");
        const auto again = dir.file("again.tessel");
        // Rewriting covers the columns that are not compared by name above. The comparison uses
        // EXPECT_TRUE so that a mismatch does not print the whole file.
        Snapshot::write(back, again);
        EXPECT_TRUE(readFile(again) == written) << "the loaded store writes the same bytes";
    }

    using Section = Snapshot::Section;
    auto sectionOffset = [&](Section s) { return readLE<std::uint64_t>(written, tableEntry(s)); };
    // An offset 10 bytes before the end of the blob is valid in itself, but a text of 11 bytes
    // there ends one byte outside. A case thus depends on offset and length being checked
    // together.
    const auto nearBlobEnd = static_cast<std::uint32_t>(readLE<std::uint64_t>(written, tableEntry(Section::blob) + 8) - 10);
    struct Write {
        Section section;
        std::uint32_t row;
        std::uint32_t value;
    };
    struct Damage {
        const char* name;
        std::vector<Write> writes;
    };
    // The rows lie deep inside their columns, where a check that skips zero stretches could pass
    // them by. The last case uses 300,000 as target, one past the last row 299,999.
    const Damage damages[] = {
        {"a text in a pair zero everywhere else",
         {{Section::ogTitleOffset, 250'000, nearBlobEnd}, {Section::ogTitleLength, 250'000, 60'000}}},
        {"a new length in a sparse column", {{Section::h2Offset, 123'457, nearBlobEnd}, {Section::h2Length, 123'457, 11}}},
        {"an offset past the blob beside a sparse length", {{Section::h2Offset, sparseEvery - 1, 0xFFFF'FFF0u}}},
        {"a redirect past the rows", {{Section::redirectsTo, 200'001, rows}}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        auto bytes = written;
        for (const Write& w : d.writes) {
            const bool isLength = w.section == Section::ogTitleLength || w.section == Section::h2Length;
            // Length columns take 2 bytes per row, offsets and row ids 4. The h2 length of row
            // 123,457 is therefore 246,914 bytes into its section.
            const std::size_t at = sectionOffset(w.section) + std::size_t{w.row} * (isLength ? 2 : 4);
            if (isLength) {
                writeLE<std::uint16_t>(bytes, at, static_cast<std::uint16_t>(w.value));
            } else {
                writeLE<std::uint32_t>(bytes, at, w.value);
            }
        }
        const auto damaged = dir.file("damaged.tessel");
        writeFile(damaged, bytes);
        EXPECT_EQ(failureOf([&] { load(damaged); }), Failure::truncated());
    }
}

TEST(Snapshot, AppendsAfterLoadingInternIntoTheLoadedPools) {
    ScratchDir dir;
    const auto path = dir.file("pools.tessel");
    Snapshot::write(storeWithRows(4), path);
    URLStore back = load(path);
    const std::uint32_t shopID = back.hostID()[1];
    ASSERT_EQ(back.host(URLID{1}), "shop.example.test");

    // A host the loaded pool already holds must get its old id back, not a second entry.
    auto known = makeRow(1);
    const URLID k = back.append(known);
    EXPECT_EQ(back.hostID()[k.rawValue], shopID);
    // A new host must extend the loaded pool. If it went into the build pool, ids would start
    // again at 0 and clash with those of the loaded rows.
    auto fresh = makeRow(2);
    fresh.host = "neu.example.test";
    const URLID f = back.append(fresh);
    EXPECT_EQ(back.hostID()[f.rawValue], 3u) << "next id after the three loaded hosts";
    EXPECT_EQ(back.host(f), "neu.example.test");
    EXPECT_EQ(back.buildHosts().count(), 0);
    EXPECT_EQ(back.path(f), fresh.path);
    EXPECT_EQ(back.count(), 6);
}

TEST(Snapshot, TypedViewsAndTouchingPages) {
    ScratchDir dir;
    const URLStore store = storeWithRows(50);
    const auto path = dir.file("views.tessel");
    Snapshot::write(store, path);
    Snapshot::Mapped mapped(path);
    // These views are read from the mapping without materialising a store first.
    EXPECT_TRUE(std::ranges::equal(mapped.statusCode(), store.statusCode().span()));
    EXPECT_TRUE(std::ranges::equal(mapped.depth(), store.depth().span()));
    EXPECT_TRUE(std::ranges::equal(mapped.responseTimeMS(), store.responseTimeMS().span()));
    EXPECT_TRUE(std::ranges::equal(mapped.simhash(), store.simhash().span()));

    const auto bytes = readFile(path);
    const std::size_t page = framing::Mapping::pageSize();
    // The result of touchAllPages is the sum of the first byte of each page, recomputed here from
    // the file. Comparing it shows that each page was really read.
    std::uint64_t expected = 0;
    for (std::size_t at = 0; at < bytes.size(); at += page) expected += bytes[at];
    EXPECT_EQ(mapped.touchAllPages(), expected);
}

TEST(Snapshot, SliceOfALargerFile) {
    ScratchDir dir;
    const URLStore store = storeWithRows(20);
    const auto single = dir.file("single.tessel");
    Snapshot::write(store, single);
    const auto snapshot = readFile(single);

    const std::size_t page = framing::Mapping::pageSize();
    // The filler before and after the snapshot is not zero, so bytes read from outside the slice
    // would stand out.
    std::vector<std::uint8_t> container(page, 0xAB);
    container.insert(container.end(), snapshot.begin(), snapshot.end());
    container.resize(container.size() + 3 * page + 5, 0xCD);
    const auto path = dir.file("document.tessel");
    writeFile(path, container);

    const auto length = static_cast<std::int64_t>(snapshot.size());
    // The section offsets in the table count from the start of the snapshot, so the same bytes
    // load from the middle of a larger file. The slice has to begin on a page boundary.
    Snapshot::Mapped mapped(path, static_cast<std::int64_t>(page), length);
    EXPECT_EQ(mapped.fileBytes(), length);
    expectEqualStores(store, mapped.materialize());

    // Starting one page in, the length of the whole container reaches one page past the end of the
    // file.
    EXPECT_EQ(failureOf([&] { load(path, static_cast<std::int64_t>(page), static_cast<std::int64_t>(container.size())); }),
              Failure::truncated());
    // This range lies within the file thanks to the three pages of filler, but its start is not a
    // multiple of the page size, so mapping fails rather than the length check.
    EXPECT_EQ(failureOf([&] { load(path, static_cast<std::int64_t>(page) + 16, length); }), Failure::cannotOpen(path));
    // A negative offset and, below, a length of zero are reported as truncated, although the file
    // itself is long enough.
    EXPECT_EQ(failureOf([&] { load(path, -static_cast<std::int64_t>(page), length); }), Failure::truncated());
    EXPECT_EQ(failureOf([&] { load(path, 0, 0); }), Failure::truncated());
}

// Damaged files: each case patches a valid three-row file and names the failure it must give.
TEST(Snapshot, DamagedFilesFailWithTheirCase) {
    ScratchDir dir;
    const auto validPath = dir.file("valid.tessel");
    Snapshot::write(storeWithRows(3), validPath);
    const auto valid = readFile(validPath);
    const auto emptyPath = dir.file("empty-store.tessel");
    Snapshot::write(URLStore(), emptyPath);
    const auto emptyStore = readFile(emptyPath);

    using Bytes = std::vector<std::uint8_t>;
    // Looks positions up in the valid file, so a case can find a section whatever it patches in
    // its own copy.
    auto sectionOffset = [&](Snapshot::Section s) { return readLE<std::uint64_t>(valid, tableEntry(s)); };
    struct Case {
        const char* name;
        // Builds the damaged bytes from a fresh copy, so no case sees the damage of another.
        std::function<Bytes()> make;
        std::optional<Failure> expected;  // nothing: the file loads
    };
    // The large numbers test for wrap-around. A row count of 2^63 times 2 bytes is 0 in 64 bits,
    // and a length of 2^64 - 9 added to an offset gives offset - 9, which would look in range.
    // Four rows would need 32 bytes of urlHash where the file has 24. Listing 21 sections drops
    // the pools at 21 and 22, so the pool check fails, while 80 is accepted because the reader
    // uses only the 72 it knows.
    const Case cases[] = {
        {"23 bytes", [&] { return Bytes(valid.begin(), valid.begin() + 23); }, Failure::notASnapshot()},
        {"empty file", [] { return Bytes(); }, Failure::truncated()},
        {"wrong magic", [&] { auto b = valid; b[3] = 'X'; return b; }, Failure::notASnapshot()},
        {"version 2", [&] { auto b = valid; writeLE<std::uint32_t>(b, 8, 2); return b; }, Failure::unsupportedVersion(2)},
        {"row count 2^63", [&] { auto b = valid; writeLE<std::uint64_t>(b, 16, std::uint64_t{1} << 63); return b; },
         Failure::truncated()},
        {"more rows than the columns hold", [&] { auto b = valid; writeLE<std::uint64_t>(b, 16, 4); return b; },
         Failure::truncated()},
        {"table cut off", [&] { return Bytes(valid.begin(), valid.begin() + 500); }, Failure::truncated()},
        {"section past the end",
         [&] { auto b = valid; writeLE<std::uint64_t>(b, tableEntry(Snapshot::Section::depth) + 8, b.size()); return b; },
         Failure::truncated()},
        {"offset 2^63",
         [&] { auto b = valid; writeLE<std::uint64_t>(b, tableEntry(Snapshot::Section::port), std::uint64_t{1} << 63); return b; },
         Failure::truncated()},
        {"length near 2^64",
         [&] { auto b = valid; writeLE<std::uint64_t>(b, tableEntry(Snapshot::Section::port) + 8, ~std::uint64_t{0} - 8); return b; },
         Failure::truncated()},
        {"text outside the blob",
         [&] { auto b = valid; writeLE<std::uint16_t>(b, sectionOffset(Snapshot::Section::titleLength), 60'000); return b; },
         Failure::truncated()},
        {"later text outside the blob",
         [&] { auto b = valid; writeLE<std::uint32_t>(b, sectionOffset(Snapshot::Section::languageOffset) + 8, 0xFFFF'FFF0u); return b; },
         Failure::truncated()},
        {"redirect to row 5 of 3",
         [&] { auto b = valid; writeLE<std::uint32_t>(b, sectionOffset(Snapshot::Section::redirectsTo), 5); return b; },
         Failure::truncated()},
        {"canonical to row 3 of 3",
         [&] { auto b = valid; writeLE<std::uint32_t>(b, sectionOffset(Snapshot::Section::canonical) + 4, 3); return b; },
         Failure::truncated()},
        {"redirect to row 2 of 3",
         [&] { auto b = valid; writeLE<std::uint32_t>(b, sectionOffset(Snapshot::Section::redirectsTo), 2); return b; },
         std::nullopt},
        {"19 sections listed", [&] { auto b = valid; writeLE<std::uint32_t>(b, 12, 19); return b; }, Failure::truncated()},
        {"21 sections listed", [&] { auto b = valid; writeLE<std::uint32_t>(b, 12, 21); return b; },
         Failure::corruptInternPool()},
        {"no sections, no rows", [&] { auto b = emptyStore; writeLE<std::uint32_t>(b, 12, 0); return b; },
         Failure::corruptInternPool()},
        {"host pool announcing more than it holds",
         [&] { auto b = valid; writeLE<std::uint32_t>(b, sectionOffset(Snapshot::Section::hostPool), 1'000); return b; },
         Failure::corruptInternPool()},
        {"content-type pool range outside its storage",
         [&] { auto b = valid; writeLE<std::uint32_t>(b, sectionOffset(Snapshot::Section::contentTypePool) + 12, 9'999); return b; },
         Failure::corruptInternPool()},
        {"more than 72 sections listed", [&] { auto b = valid; writeLE<std::uint32_t>(b, 12, 80); return b; }, std::nullopt},
        {"unknown host id", [&] { auto b = valid; writeLE<std::uint32_t>(b, sectionOffset(Snapshot::Section::hostID), 77); return b; },
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto path = dir.file("case.tessel");
        writeFile(path, c.make());
        std::optional<URLStore> loaded;
        const auto failure = failureOf([&] { loaded.emplace(load(path)); });
        EXPECT_EQ(failure, c.expected) << c.name << ": got " << (failure ? failure->what() : "a store");
        // Files expected to load must still hold all three rows, which covers row 2 as the highest
        // valid target, extra listed sections and a host id the pool does not have.
        if (!c.expected && loaded) {
            EXPECT_EQ(loaded->count(), 3) << c.name;
        }
    }

    EXPECT_EQ(failureOf([&] { load(dir.file("missing.tessel")); }), Failure::cannotOpen(dir.file("missing.tessel")));
}

TEST(Snapshot, UnknownPoolIDsReadAsEmptyTexts) {
    ScratchDir dir;
    const auto path = dir.file("ids.tessel");
    Snapshot::write(storeWithRows(3), path);
    auto bytes = readFile(path);
    const auto hostIDs = readLE<std::uint64_t>(bytes, tableEntry(Snapshot::Section::hostID));
    const auto typeIDs = readLE<std::uint64_t>(bytes, tableEntry(Snapshot::Section::contentTypeID));
    // Overwrites the host id of row 0; the next line goes 4 bytes further, to the content-type id
    // of row 1. Three rows cannot have given the pool 78 hosts, so 77 is unknown.
    writeLE<std::uint32_t>(bytes, hostIDs, 77);
    writeLE<std::uint32_t>(bytes, typeIDs + 4, 0xFFFF'FFFFu);
    writeFile(path, bytes);
    const URLStore back = load(path);
    EXPECT_EQ(back.host(URLID{0}), "");
    // The rest of the address is still put together around the empty host.
    EXPECT_EQ(back.absoluteString(URLID{0}), "https://:8080" + makeRow(0).path) << "row 0 has port 8080";
    EXPECT_EQ(back.contentType(URLID{1}), "");
    EXPECT_EQ(back.host(URLID{1}), makeRow(1).host);
}

TEST(Snapshot, FilesListingFewerSectionsReadMissingColumnsAsZero) {
    ScratchDir dir;
    const URLStore store = storeWithRows(3);
    const auto path = dir.file("forty.tessel");
    Snapshot::write(store, path);
    auto bytes = readFile(path);
    // Lowers only the number of listed sections. The entries and data from section 40 on are still
    // in the file, but the reader must ignore them.
    writeLE<std::uint32_t>(bytes, 12, 40);
    writeFile(path, bytes);

    const URLStore back = load(path);
    ASSERT_EQ(back.count(), 3);
    // Compares raw bytes, so one lambda serves columns of different value types of up to 8 bytes.
    // Section numbers from 40 on must read as zeros, lower ones as in the original store.
    auto check = [&](auto column, auto original, int section, const char* name) {
        ASSERT_EQ(column.size(), 3u) << name;
        for (std::size_t r = 0; r < 3; ++r) {
            if (section >= 40) {
                EXPECT_EQ(std::memcmp(&column[r], std::array<std::uint8_t, 8>{}.data(), sizeof(column[r])), 0) << name;
            } else {
                EXPECT_EQ(std::memcmp(&column[r], &original[r], sizeof(column[r])), 0) << name;
            }
        }
    };
#define TESSEL_TEST_CHECK(name, type, section) check(back.name(), store.name(), section, #name);
    TESSEL_URLSTORE_COLUMNS(TESSEL_TEST_CHECK)
#undef TESSEL_TEST_CHECK
    EXPECT_EQ(back.metaDescription(URLID{1}), "");
    // Zeros in the missing columns have to stand for a usable default, here no failure and above
    // an empty text.
    EXPECT_EQ(back.failure(URLID{1}), FetchFailure::none);
    EXPECT_EQ(back.twitterDescription(URLID{1}), store.twitterDescription(URLID{1}));
}

TEST(Snapshot, WriteFailures) {
    ScratchDir dir;
    const URLStore store = storeWithRows(2);
    const auto unwritable = dir.file("no/such/folder/x.tessel");
    // The same kind of failure covers two situations: a file that cannot be created carries its
    // path, a write that fails later carries a fixed word.
    EXPECT_EQ(failureOf([&] { Snapshot::write(store, unwritable); }), Failure::cannotCreate(unwritable));
    EXPECT_EQ(failureOf([&] { Snapshot::write(store, "/dev/full"); }), Failure::cannotCreate("Schreibfehler"));
    EXPECT_STREQ(Failure::cannotCreate("Schreibfehler").what(), "cannotCreate(\"Schreibfehler\")");
    EXPECT_STREQ(Failure::unsupportedVersion(2).what(), "unsupportedVersion(2)");
    EXPECT_STREQ(Failure::truncated().what(), "truncated");
}

TEST(Snapshot, AFailedWriteLeavesThePartialFile) {
    ScratchDir dir;
    const URLStore store = storeWithRows(3);
    const auto path = dir.file("partial.tessel");
    // A file size limit makes the kernel accept part of one write and refuse the next.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process when a write goes beyond the limit. With the signal
    // ignored, the write fails with an error that the writer can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // The limit lies beyond the 1,184 bytes of header and padding, so the file breaks off within
    // the section data.
    limited.rlim_cur = 1'500;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The failure is caught here so that the limit and the handler, which apply to the whole
    // process, are restored before anything is checked.
    const auto failure = failureOf([&] { Snapshot::write(store, path); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(failure, Failure::cannotCreate("Schreibfehler"));
    const auto bytes = readFile(path);
    EXPECT_EQ(bytes.size(), 1'500u) << "the bytes written before the failure stay";
    // The header and table are complete, but the table describes sections beyond byte 1,500.
    EXPECT_EQ(failureOf([&] { load(path); }), Failure::truncated());
}

// Truncated and bit-flipped copies of a valid file either load into a store whose every row
// can be read and followed, or fail with a snapshot failure; nothing else.
TEST(Snapshot, DamagedCopiesLoadOrFailCleanly) {
    ScratchDir dir;
    URLStore store = storeWithRows(12);
    store.setRedirectTarget(URLID{2}, URLID{9});
    store.setCanonicalTarget(URLID{9}, URLID{2});
    const auto validPath = dir.file("valid.tessel");
    Snapshot::write(store, validPath);
    const auto valid = readFile(validPath);

    // A fixed seed, and plain remainders instead of library distributions, give the same damage on
    // each run.
    std::mt19937_64 random(0x5EED);
    int loaded = 0;
    int failed = 0;
    const auto path = dir.file("damaged.tessel");
    for (int round = 0; round < 3'000; ++round) {
        auto bytes = valid;
        if (round % 3 == 0) {
            // Every third round shortens the file to between 0 and one byte less than its size, so
            // it is never left whole. The other rounds flip one to four bits.
            bytes.resize(random() % valid.size());
        } else {
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < flips; ++f) {
                // Half of the flips land in the header and table, where they matter most.
                const std::size_t at = (random() % 2) ? random() % Snapshot::headerBytes : random() % bytes.size();
                // Two flips may hit the same bit and cancel out, in which case the file is valid
                // and simply loads.
                bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            }
        }
        writeFile(path, bytes);
        try {
            const URLStore back = load(path);
            ++loaded;
            // Loading is not enough: each text is read and each target followed, because the
            // accessors depend on the ranges that were checked during the load.
            for (std::uint32_t r = 0; r < back.count(); ++r) {
                const URLID id{r};
                (void)back.absoluteString(id);
                (void)back.title(id);
                (void)back.language(id);
                (void)back.contentType(id);
                // The value none marks a row without a target and is not a row number, so it is
                // left out of the range check.
                for (const URLID target : {back.redirectsTo()[r], back.canonical()[r]}) {
                    if (target != URLID::none) {
                        ASSERT_LT(target.rawValue, back.count());
                        (void)back.path(target);
                    }
                }
            }
        } catch (const Failure&) {
            ++failed;
        }
    }
    // If one outcome never came up, the damage would be too harsh or too mild and half of the test
    // would prove nothing.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace tessel::store
