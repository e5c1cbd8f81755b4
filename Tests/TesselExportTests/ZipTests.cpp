/*
 * Pins the ZIP container at the level of bytes and limits. Two helpers read little-endian fields
 * out of the written archive, and the tests compare those fields, the checksums and the refusals
 * with fixed values, with zlib and with Python's zipfile module. A writer is driven in one order
 * throughout: stored entries whole, streamed entries as begin, pieces and end, then finish, which
 * writes the central directory and the end record.
 */
#include <zlib.h>

#include <cstring>

#include "ExportTestSupport.h"
#include "TesselExport/CRC32.h"
#include "TesselExport/ZipWriter.h"

namespace tessel::exporting {
namespace {

// Low byte first, so 0x50 0x4B reads as 0x4B50. There is no bounds check; the caller has to keep
// at + 1 inside the vector.
std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The upper half is widened to an unsigned type before the shift, since shifting it as an int
    // could run into the sign bit.
    return static_cast<std::uint32_t>(u16At(b, at)) | static_cast<std::uint32_t>(u16At(b, at + 2)) << 16;
}

TEST(CRC32, KnownValuesAndAgreementWithZlib) {
    EXPECT_EQ(CRC32::checksum(std::string_view("123456789")), 0xCBF43926u);
    EXPECT_EQ(CRC32::checksum(std::string_view()), 0u);
    EXPECT_EQ(CRC32::table()[1], 0x77073096u);
    EXPECT_EQ(CRC32::table()[255], 0x2D02EF8Du);

    std::vector<std::uint8_t> data(100'003);
    std::uint32_t x = 12345;
    // The top byte of each step is taken because the low bits of such a generator repeat after
    // very few steps.
    for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    // The lengths sit around a multiple of eight and end on an uneven one, 100'003 = 8 * 12'500 +
    // 3, so leftover bytes after whole blocks are covered too.
    for (std::size_t length : {0, 1, 7, 8, 9, 63, 4096, 100'003}) {
        const auto expected = static_cast<std::uint32_t>(::crc32(0L, data.data(), static_cast<uInt>(length)));
        EXPECT_EQ(CRC32::checksum(std::span(data.data(), length)), expected) << length;
    }
    // Carried across pieces of uneven sizes, as the streamed entry does.
    CRC32::Running running;
    std::size_t at = 0;
    // Pieces grow as 1, 4, 13, 40 and so on. Ten of them cover 44'281 bytes, and the minimum below
    // cuts the eleventh to the remaining 55'722.
    for (std::size_t piece = 1; at < data.size(); piece = piece * 3 + 1) {
        const std::size_t n = std::min(piece, data.size() - at);
        running.update(std::span(data.data() + at, n));
        at += n;
    }
    EXPECT_EQ(running.value(), static_cast<std::uint32_t>(::crc32(0L, data.data(), static_cast<uInt>(data.size()))));
}

TEST(ZipWriter, ArchiveWithoutEntriesIsTheEndRecordOnly) {
    DataExportSink sink;
    ZipWriter zip(sink);
    zip.finish();
    std::vector<std::uint8_t> expected{0x50, 0x4B, 0x05, 0x06};
    // With no entries, the counts, size and offset in the 22-byte end record are all zero.
    expected.resize(22, 0);
    EXPECT_EQ(sink.data(), expected);
}

TEST(ZipWriter, RecordsByteForByte) {
    DataExportSink sink;
    ZipWriter zip(sink);
    const std::string name = "größe.txt";  // 11 UTF-8 bytes
    zip.writeStored(name, std::string_view("hello"));
    zip.writeStored("empty", std::string_view());
    zip.beginStreamedEntry("s.xml");
    zip.writeStreamedPiece("ab");
    // An empty piece in the middle must change neither the checksum nor the sizes.
    zip.writeStreamedPiece("");
    zip.writeStreamedPiece("c");
    zip.endStreamedEntry();
    zip.finish();
    const auto& b = sink.data();

    // Entry 1 at 0: local header, name, data.
    EXPECT_EQ(u32At(b, 0), 0x04034B50u);
    EXPECT_EQ(u16At(b, 4), 20);
    // Bit 11 marks the name as UTF-8. The streamed entry adds bit 3, which gives 0x0808.
    EXPECT_EQ(u16At(b, 6), 0x0800);
    EXPECT_EQ(u16At(b, 8), 0);
    EXPECT_EQ(u16At(b, 10), 0);
    // A DOS date packs years since 1980, month and day, so 1 January 1980 is (1 << 5) + 1 = 33.
    EXPECT_EQ(u16At(b, 12), 33);
    EXPECT_EQ(u32At(b, 14), 0x3610A686u);  // CRC-32 of "hello"
    EXPECT_EQ(u32At(b, 18), 5u);
    EXPECT_EQ(u32At(b, 22), 5u);
    EXPECT_EQ(u16At(b, 26), 11);
    EXPECT_EQ(u16At(b, 28), 0);
    EXPECT_EQ(std::string(b.begin() + 30, b.begin() + 41), name);
    // Each position builds on the one before: a local header has 30 fixed bytes, then name and
    // data. The second entry therefore starts at 46 and the third at 81.
    const std::size_t second = 30 + 11 + 5;
    // Entry 2: empty data has CRC 0 and sizes 0.
    EXPECT_EQ(u32At(b, second), 0x04034B50u);
    EXPECT_EQ(u32At(b, second + 14), 0u);
    EXPECT_EQ(u32At(b, second + 18), 0u);
    const std::size_t third = second + 30 + 5;
    // Entry 3: streamed; zeros in the local header, the real values in the descriptor.
    EXPECT_EQ(u16At(b, third + 6), 0x0808);
    EXPECT_EQ(u32At(b, third + 14), 0u);
    EXPECT_EQ(u32At(b, third + 18), 0u);
    EXPECT_EQ(u32At(b, third + 22), 0u);
    // 30 header bytes, 5 of name and 3 of data put the descriptor at 119. It takes 16 bytes
    // including its signature, so the central directory begins at 135.
    const std::size_t descriptor = third + 30 + 5 + 3;
    EXPECT_EQ(std::string(b.begin() + third + 35, b.begin() + descriptor), "abc");
    EXPECT_EQ(u32At(b, descriptor), 0x08074B50u);
    EXPECT_EQ(u32At(b, descriptor + 4), CRC32::checksum(std::string_view("abc")));
    EXPECT_EQ(u32At(b, descriptor + 8), 3u);
    EXPECT_EQ(u32At(b, descriptor + 12), 3u);
    // Central directory.
    const std::size_t central = descriptor + 16;
    EXPECT_EQ(u32At(b, central), 0x02014B50u);
    EXPECT_EQ(u16At(b, central + 4), 20);
    EXPECT_EQ(u16At(b, central + 6), 20);
    EXPECT_EQ(u16At(b, central + 8), 0x0800);
    EXPECT_EQ(u16At(b, central + 14), 33);
    EXPECT_EQ(u32At(b, central + 16), 0x3610A686u);
    EXPECT_EQ(u16At(b, central + 28), 11);
    EXPECT_EQ(u32At(b, central + 42), 0u);
    const std::size_t central2 = central + 46 + 11;
    // Each central record points back to its local header, which is how readers find an entry.
    EXPECT_EQ(u32At(b, central2 + 42), second);
    const std::size_t central3 = central2 + 46 + 5;
    EXPECT_EQ(u16At(b, central3 + 8), 0x0808);
    EXPECT_EQ(u32At(b, central3 + 16), CRC32::checksum(std::string_view("abc")));
    EXPECT_EQ(u32At(b, central3 + 20), 3u);
    EXPECT_EQ(u32At(b, central3 + 42), third);
    const std::size_t end = central3 + 46 + 5;
    ASSERT_EQ(b.size(), end + 22);
    EXPECT_EQ(u32At(b, end), 0x06054B50u);
    EXPECT_EQ(u16At(b, end + 8), 3);
    EXPECT_EQ(u16At(b, end + 10), 3);
    EXPECT_EQ(u32At(b, end + 12), end - central);
    EXPECT_EQ(u32At(b, end + 16), central);
    EXPECT_EQ(zip.offset(), b.size());
}

TEST(ZipWriter, ReadableByPythonsZipfile) {
    if (!testing::haveTool("python3")) GTEST_SKIP() << "python3 is not installed";
    testing::ScratchDir dir;
    const std::string path = dir.file("a.zip");
    {
        // The inner scope ends the sink's life before Python opens the file.
        FileExportSink sink(path);
        ZipWriter zip(sink);
        zip.writeStored("eins.txt", std::string_view("erste Datei"));
        zip.writeStored("ordner/zwei – ü.txt", std::string_view(""));
        zip.beginStreamedEntry("drei.xml");
        for (int i = 0; i < 1000; ++i) zip.writeStreamedPiece("<row>" + std::to_string(i) + "</row>");
        zip.endStreamedEntry();
        zip.finish();
        sink.close();
    }
    const auto test = testing::run("python3 -m zipfile -t " + testing::quoted(path));
    EXPECT_EQ(test.status, 0) << test.output;
    const auto listing = testing::run(
        "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "[print(i.filename, i.flag_bits, i.date_time, i.file_size) for i in z.infolist()]' " +
        testing::quoted(path));
    // The size 13890 is 1000 * 11 bytes of tags plus 10 + 180 + 2700 digits. The flags 2048 and
    // 2056 are 0x0800 and 0x0808.
    EXPECT_EQ(listing.output,
              "eins.txt 2048 (1980, 1, 1, 0, 0, 0) 11\n"
              "ordner/zwei – ü.txt 2048 (1980, 1, 1, 0, 0, 0) 0\n"
              "drei.xml 2056 (1980, 1, 1, 0, 0, 0) 13890\n");
}

TEST(ZipWriter, LimitsThrowInsteadOfWrappingAField) {
    DataExportSink sink;
    ZipWriter zip(sink);
    EXPECT_THROW(zip.writeStored(std::string(65'536, 'n'), std::string_view("x")), ZipLimitError);
    EXPECT_THROW(zip.beginStreamedEntry(std::string(65'536, 'n')), ZipLimitError);
    EXPECT_TRUE(sink.data().empty()) << "nothing of a refused entry is written";
    // The name length is a 16-bit field, so 65'535 is the longest that fits. The writer also stays
    // usable after a refusal.
    EXPECT_NO_THROW(zip.writeStored(std::string(65'535, 'n'), std::string_view("x")));

    // The sum is what counts: 0xFFFF'FFFE + 1 just fits into 32 bits, while adding 2 would wrap to
    // 0. Calling the checks directly spares the test from writing 4 GiB.
    EXPECT_NO_THROW(zip_limits::checkEntrySize(0xFFFF'FFFEu, 1));
    EXPECT_THROW(zip_limits::checkEntrySize(0xFFFF'FFFEu, 2), ZipLimitError);
    EXPECT_THROW(zip_limits::checkEntrySize(0, 0x1'0000'0000u), ZipLimitError);
    EXPECT_NO_THROW(zip_limits::checkOffset(0xFFFF'FFF0u, 15));
    EXPECT_THROW(zip_limits::checkOffset(0xFFFF'FFF0u, 16), ZipLimitError);
    // The argument is the number of entries already present, so 65'534 leaves room for one more.
    EXPECT_NO_THROW(zip_limits::checkEntryCount(65'534));
    EXPECT_THROW(zip_limits::checkEntryCount(65'535), ZipLimitError);
}

TEST(ZipWriter, The65536thEntryIsRefused) {
    DataExportSink sink;
    ZipWriter zip(sink);
    for (int i = 0; i < 65'535; ++i) zip.writeStored("e", std::string_view());
    EXPECT_THROW(zip.writeStored("e", std::string_view()), ZipLimitError);
    EXPECT_THROW(zip.beginStreamedEntry("e"), ZipLimitError);
    // A refused entry leaves the archive intact, so it can still be finished with the entries it
    // has.
    zip.finish();
    const auto& b = sink.data();
    // The end record has no comment and is thus the last 22 bytes; its total entry count lies at
    // offset 10.
    EXPECT_EQ(u16At(b, b.size() - 22 + 10), 65'535);
}

}  // namespace
}  // namespace tessel::exporting
