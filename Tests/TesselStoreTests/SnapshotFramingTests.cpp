/*
 * Pins down the byte layout of the framing layer and the exact failures it reports, from computing
 * section offsets through headers and file writing to mapping a file and copying sections out of
 * it. Expected values are worked out by hand and compared with what the calls return or leave on
 * disk. Error paths go through one helper that turns a thrown SnapshotFailure into a comparable
 * value. Two of the tests also count the process's descriptors before and after, so that a handle
 * left open shows up as a changed number.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TesselStore/SnapshotFraming.h"

namespace tessel::store {
namespace {

using framing::SectionEntry;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;
using testing::writeLE;

// Gives the SnapshotFailure that the body throws, or nothing when it returns normally. Exceptions
// of other types pass through and fail the running test.
std::optional<SnapshotFailure> failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const SnapshotFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// The count includes the two dot entries and the descriptor opendir itself holds, so only the
// difference between two calls means anything.
int openDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
    return count;
}

TEST(SnapshotFraming, PlacementInTableAndInWriteOrder) {
    // The link-graph layout: 3 edges, 2 rows, a 20-byte pool, first section at 176.
    const std::vector<std::uint64_t> lengths{12, 12, 12, 3, 3, 8, 8, 20};
    const auto table = framing::placeSections(176, lengths);
    // Each offset is the previous end rounded up to 16: 176 + 12 = 188 gives 192, and 224 + 3 =
    // 227 gives 240.
    const std::vector<std::uint64_t> offsets{176, 192, 208, 224, 240, 256, 272, 288};
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_EQ(table[i], (SectionEntry{offsets[i], lengths[i]})) << i;
    }

    // A physical order that differs from the table order; empty sections still get offsets.
    const std::vector<std::uint64_t> mixed{5, 0, 17, 1};
    const std::vector<std::size_t> order{0, 2, 1, 3};
    // The result is indexed by table position while offsets grow in write order. The start 40
    // becomes 48, entry 0 ends at 53 so entry 2 starts at 64 and ends at 81, and the empty entry 1
    // gets 96 without using space, so entry 3 starts there too.
    const auto placed = framing::placeSections(40, mixed, order);
    EXPECT_EQ(placed[0], (SectionEntry{48, 5}));
    EXPECT_EQ(placed[2], (SectionEntry{64, 17}));
    EXPECT_EQ(placed[1], (SectionEntry{96, 0}));
    EXPECT_EQ(placed[3], (SectionEntry{96, 1}));

    EXPECT_EQ(framing::alignUp16(0), 0u);
    EXPECT_EQ(framing::alignUp16(1'176), 1'184u);
    // Rounding the largest 64-bit value up would wrap round to 0, so it has to fail.
    EXPECT_EQ(failureOf([] { framing::alignUp16(~std::uint64_t{0}); }), SnapshotFailure::truncated());
}

TEST(SnapshotFraming, HeaderRoundTripAndChecks) {
    const auto magic = framing::makeMagic("TFIND");
    // The fixed part takes 24 bytes and three entries take 48, so the first section starts at 72.
    // The last one ends at 80 + 2 = 82, the size the buffer is grown to below.
    const std::vector<SectionEntry> table{{72, 4}, {80, 0}, {80, 2}};
    auto bytes = framing::encodeStandardHeader(magic, 13, 9, table);
    ASSERT_EQ(bytes.size(), 72u);
    bytes.resize(82);

    // The reader knows five sections but the file lists three; the table is filled up with empty
    // entries, so it can be indexed by each known section.
    const auto header = framing::readStandardHeader(bytes, magic, 13, 5);
    EXPECT_EQ(header.presentSectionCount, 3u);
    EXPECT_EQ(header.rowCount, 9u);
    ASSERT_EQ(header.table.size(), 5u);
    EXPECT_EQ(header.table[2], (SectionEntry{80, 2}));
    EXPECT_EQ(header.table[4], (SectionEntry{}));
    // Only the first two entries are read when the reader knows two sections.
    EXPECT_EQ(framing::readStandardHeader(bytes, magic, 13, 2).table.size(), 2u);

    EXPECT_EQ(failureOf([&] { framing::readStandardHeader(bytes, framing::makeMagic("TESSL"), 13, 3); }),
              SnapshotFailure::notASnapshot());
    // The failure carries the version found in the file, not the one the reader wanted.
    EXPECT_EQ(failureOf([&] { framing::readStandardHeader(bytes, magic, 1, 3); }),
              SnapshotFailure::unsupportedVersion(13));
    auto cut = bytes;
    cut.resize(60);  // the third entry runs past the end
    EXPECT_EQ(failureOf([&] { framing::readStandardHeader(cut, magic, 13, 3); }), SnapshotFailure::truncated());
    auto past = bytes;
    writeLE<std::uint64_t>(past, 24 + 16 * 2 + 8, 3);  // 80 + 3 > 82
    EXPECT_EQ(failureOf([&] { framing::readStandardHeader(past, magic, 13, 3); }), SnapshotFailure::truncated());

    // A header of its own: the table at 36, as the link graph keeps it.
    std::vector<std::uint8_t> own(36 + 32, 0);
    writeLE<std::uint64_t>(own, 36, 60);
    writeLE<std::uint64_t>(own, 44, 8);
    // Two entries fill bytes 36 to 67. The first section ends at 60 + 8 = 68, exactly the buffer
    // size, which is still allowed; three entries or a length of 9 would go past it.
    const auto ownTable = framing::readSectionTable(own, 36, 2, 8);
    EXPECT_EQ(ownTable[0], (SectionEntry{60, 8}));
    EXPECT_EQ(ownTable[1], (SectionEntry{}));
    EXPECT_EQ(failureOf([&] { framing::readSectionTable(own, 36, 3, 8); }), SnapshotFailure::truncated());
    EXPECT_EQ(failureOf([&] { framing::sectionBytes(own, SectionEntry{60, 9}); }), SnapshotFailure::truncated());
}

TEST(SnapshotFraming, WriterAndMapping) {
    ScratchDir dir;
    const auto path = dir.file("data.bin");
    {
        framing::FileWriter out(path);
        out.write(std::vector<std::uint8_t>{1, 2, 3});
        out.padTo(16);
        out.padTo(8);  // already past: nothing
        out.write(std::vector<std::uint8_t>{9});
        EXPECT_EQ(out.position(), 17u);
        out.close();
    }
    auto bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 17u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(bytes[16], 9);

    // Replacing truncates the old contents.
    { framing::FileWriter out(path); out.write(std::vector<std::uint8_t>{7}); out.close(); }
    EXPECT_EQ(readFile(path).size(), 1u);

    const int before = openDescriptors();
    {
        framing::Mapping mapping(path, 0, std::nullopt);
        EXPECT_EQ(openDescriptors(), before) << "the descriptor is closed once the mapping exists";
        EXPECT_EQ(mapping.size(), 1u);
        EXPECT_EQ(mapping.data()[0], 7);
        // Adds up the first byte of each page, here a single page starting with 7.
        EXPECT_EQ(mapping.touchAllPages(), 7u);
    }
    const auto empty = dir.file("empty.bin");
    writeFile(empty, {});
    EXPECT_EQ(failureOf([&] { framing::Mapping(empty, 0, std::nullopt); }), SnapshotFailure::truncated());
    EXPECT_EQ(failureOf([&] { framing::Mapping(path, 0, 2); }), SnapshotFailure::truncated());
    EXPECT_EQ(failureOf([&] { framing::Mapping(path, 2, std::nullopt); }), SnapshotFailure::truncated());
    EXPECT_EQ(failureOf([&] { framing::Mapping(path, 1, std::nullopt); }), SnapshotFailure::truncated())
        << "nothing left to map";
    EXPECT_EQ(failureOf([&] { framing::Mapping(dir.file("none"), 0, 1); }), SnapshotFailure::cannotOpen(dir.file("none")));
    std::vector<std::uint8_t> twoPages(2 * framing::Mapping::pageSize() + 10, 0x11);
    writeFile(path, twoPages);
    // Bytes 100 to 109 lie inside the file, so the failure comes from the offset alone: mmap takes
    // only multiples of the page size.
    EXPECT_EQ(failureOf([&] { framing::Mapping(path, 100, 10); }), SnapshotFailure::cannotOpen(path))
        << "a slice that is not page-aligned cannot be mapped";
    EXPECT_EQ(framing::Mapping(path, 0, std::nullopt).touchAllPages(), 3u * 0x11);
    EXPECT_EQ(openDescriptors(), before) << "no descriptor is left open after failures";

    EXPECT_EQ(failureOf([&] { framing::FileWriter(dir.file("missing/dir/x")); }),
              SnapshotFailure::cannotCreate(dir.file("missing/dir/x")));
    EXPECT_EQ(failureOf([&] {
                  // Opening /dev/full works, but writing to it fails for lack of space. The
                  // failure then carries a fixed word instead of the path.
                  framing::FileWriter out("/dev/full");
                  std::vector<std::uint8_t> block(1 << 16, 1);
                  out.write(block);
                  out.close();
              }),
              SnapshotFailure::cannotCreate("Schreibfehler"));
    EXPECT_EQ(openDescriptors(), before);
}

// A bulk load reads sections from the file rather than through the mapping; whatever happens to
// the file after it was mapped, it gets the mapped bytes or a failure, never other bytes.
TEST(SnapshotFraming, SectionReaderCopiesTheMappedBytes) {
    ScratchDir dir;
    const std::size_t page = framing::Mapping::pageSize();
    std::vector<std::uint8_t> original(3 * page);
    // The term i * 7 repeats every 256 bytes, so with 4,096-byte pages it would make all pages
    // alike. Adding i / 251 makes neighbouring pages differ, and a copy from the wrong page is
    // noticed.
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::vector<std::uint8_t> other(original.size(), 0xEE);

    // The entry's offset counts from the start of the mapping, not of the file. An empty failure
    // means the copy must succeed with the original bytes.
    struct Case {
        const char* name;
        std::int64_t mapOffset;
        std::function<void(const std::string&)> afterMapping;
        SectionEntry entry;
        std::optional<SnapshotFailure> failure;
    };
    // The slice entry crosses a page boundary, from 4 bytes before it to 6 after. In the last case
    // the mapping holds two pages, but the section would end at three.
    const Case cases[] = {
        {"unchanged, whole file", 0, nullptr, {5, 2 * page + 3}, std::nullopt},
        {"unchanged, slice from the second page", static_cast<std::int64_t>(page), nullptr, {page - 4, 10}, std::nullopt},
        {"replaced by a rename", 0,
         [&](const std::string& path) {
             writeFile(dir.file("new.bin"), other);
             // The path now names a new file while the mapping still holds the old one. Both have
             // the same size, so size alone cannot tell them apart.
             std::filesystem::rename(dir.file("new.bin"), path);
         },
         {100, 2 * page}, std::nullopt},
        {"shrunk in place", 0, [](const std::string& path) { std::filesystem::resize_file(path, 100); },
         {2 * page, 10}, SnapshotFailure::truncated()},
        {"section past the mapping", static_cast<std::int64_t>(page), nullptr, {page, 2 * page},
         SnapshotFailure::truncated()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("sections.bin");
        writeFile(path, original);
        const int before = openDescriptors();
        {
            framing::Mapping mapping(path, c.mapOffset, std::nullopt);
            if (c.afterMapping) c.afterMapping(path);
            // Built after the change, so the reader meets the file as it is now.
            const framing::Mapping::SectionReader reader(mapping);
            std::vector<std::uint8_t> copied(static_cast<std::size_t>(c.entry.length), 0);
            const auto failure = failureOf([&] { reader.copy(c.entry, copied.data()); });
            EXPECT_EQ(failure, c.failure);
            if (!c.failure) {
                const auto from = original.begin() + c.mapOffset + static_cast<std::ptrdiff_t>(c.entry.offset);
                EXPECT_TRUE(std::equal(copied.begin(), copied.end(), from));
            }
        }
        EXPECT_EQ(openDescriptors(), before) << "the reader closes what it opened";
    }
}

// A copy into fresh mapped memory (which reads as zeros) writes only the pages that get a
// non-zero byte: the bytes come out the same, and pages that would only get zeros stay out of
// memory, whether the bytes come from the file or, for a replaced file, through the mapping.
TEST(SnapshotFraming, SectionReaderLeavesZeroPagesOfAFreshDestinationUnwritten) {
    ScratchDir dir;
    const std::size_t page = framing::Mapping::pageSize();
    constexpr std::size_t pages = 96;  // more than one read chunk
    // Pages 0-9 and 40-89 zero, one byte in page 20, values in 10-19, 21-39 and 90-95.
    std::vector<std::uint8_t> original(pages * page, 0);
    // Only the listed pages get values, so zero pages such as 22 to 29 also lie between filled
    // ones.
    for (std::size_t p : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 30, 39, 90, 95}) {
        for (std::size_t i = 0; i < page; ++i) original[p * page + i] = static_cast<std::uint8_t>(i * 13 + p);
    }
    // A single byte in an otherwise zero page must still cause that page to be written.
    original[20 * page + 77] = 5;

    struct Case {
        const char* name;
        bool replaceFile;
        SectionEntry entry;
        std::size_t destinationOffset;  // into a fresh page-aligned mapping
        bool expectNothingWritten;
    };
    // With a destination offset of 64, one destination page takes bytes from two source pages, so
    // the zero check has to follow destination pages. The all-zero entries lie wholly within pages
    // 40 to 89.
    const Case cases[] = {
        {"from the file, page-aligned", false, {0, pages * page}, 0, false},
        {"from the file, destination off its page start", false, {0, pages * page}, 64, false},
        {"from the file, section off its page start", false, {100, 60 * page}, 0, false},
        {"from the file, all zero", false, {41 * page, 40 * page}, 64, true},
        {"through the mapping, replaced file", true, {0, pages * page}, 64, false},
        {"through the mapping, all zero", true, {45 * page + 3, 30 * page}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("sparse.bin");
        writeFile(path, original);
        framing::Mapping mapping(path, 0, std::nullopt);
        if (c.replaceFile) {
            writeFile(dir.file("other.bin"), std::vector<std::uint8_t>(original.size(), 0xEE));
            std::filesystem::rename(dir.file("other.bin"), path);
        }
        // The extra page behind the destination receives nothing, so a write past the end would
        // make it resident and be counted.
        const std::size_t mapped = c.destinationOffset + c.entry.length + page;
        void* fresh = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(fresh, MAP_FAILED);
        (void)::madvise(fresh, mapped, MADV_NOHUGEPAGE);  // page by page, as the test counts them
        auto* destination = static_cast<std::uint8_t*>(fresh) + c.destinationOffset;
        bool nothingWritten = false;
        {
            const framing::Mapping::SectionReader reader(mapping);
            // The last argument tells the reader that the destination already reads as zeros;
            // without that guarantee, skipped pages would keep old contents.
            nothingWritten = reader.copy(c.entry, destination, true);
        }
        EXPECT_EQ(nothingWritten, c.expectNothingWritten);

        // Residency first (reading the bytes below could fault pages in).
        std::vector<unsigned char> resident((mapped + page - 1) / page);
        ASSERT_EQ(::mincore(fresh, mapped, resident.data()), 0);
        std::size_t wrongResidency = 0;
        for (std::size_t p = 0; p < resident.size(); ++p) {
            const std::size_t from = p * page, to = from + page;  // destination-mapping bytes of page p
            bool getsValue = false;
            // Walks the part of page p that the section covers and maps each position back to its
            // source. With offset 64 and 4,096-byte pages, page 1 starts with source byte 4,032.
            for (std::size_t at = std::max(from, c.destinationOffset);
                 at < std::min(to, c.destinationOffset + static_cast<std::size_t>(c.entry.length)); ++at) {
                getsValue = getsValue || original[c.entry.offset + (at - c.destinationOffset)] != 0;
            }
            // Both directions count: a page in memory that gets only zeros, and a page with values
            // that is absent.
            if (!getsValue && (resident[p] & 1)) ++wrongResidency;
            if (getsValue && !(resident[p] & 1)) ++wrongResidency;
        }
        EXPECT_EQ(wrongResidency, 0u);
        const auto from = original.begin() + static_cast<std::ptrdiff_t>(c.entry.offset);
        EXPECT_TRUE(std::equal(destination, destination + c.entry.length, from));
        ::munmap(fresh, mapped);
    }
}

}  // namespace
}  // namespace tessel::store
