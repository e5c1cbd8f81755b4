/*
 * Checks where exported bytes end up and what remains when an export fails. FileExportSink writes
 * to a temporary file and puts it in the target's place on close; without a successful close the
 * old target stays as it was. The two memory sinks collect the same writes as text or as raw
 * bytes. Most file tests therefore look at the folder after the sink is gone, to see both the
 * target and any leftover file.
 */
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <system_error>

#include "ExportTestSupport.h"
#include "TesselExport/ExportColumn.h"
#include "TesselExport/ExportError.h"
#include "TesselExport/ExportSink.h"
#include "TesselExport/TableExporter.h"

namespace tessel::exporting {
namespace {

using testing::ScratchDir;

// Only a view of the characters, so the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(FileExportSink, MissingFolderIsCannotOpenFileWithThatPath) {
    ScratchDir dir;
    const std::string path = dir.file("missing/out.csv");
    try {
        // The constructor itself must throw, before any write: the folder does not exist, and the
        // sink does not create it.
        FileExportSink sink(path);
        FAIL() << "expected cannotOpenFile";
    } catch (const ExportError& error) {
        EXPECT_EQ(error, ExportError::cannotOpenFile(path));
        EXPECT_STREQ(error.what(), ("cannotOpenFile(\"" + path + "\")").c_str());
    }
}

TEST(FileExportSink, TargetIsReplacedOnlyWhenCloseSucceeds) {
    ScratchDir dir;
    const std::string path = dir.file("out.csv");
    testing::writeFile(path, "old contents");
    {
        FileExportSink sink(path);
        sink.write(std::string_view("new "));
        // The text and the byte overload feed the same file, in the order of the calls.
        sink.write(bytesOf("bytes"));
        EXPECT_EQ(testing::readFile(path), "old contents") << "nothing reaches the target before close";
        EXPECT_EQ(testing::readFile(sink.temporaryPath()), "new bytes") << "writes are not buffered";
        sink.close();
    }
    EXPECT_EQ(testing::readFile(path), "new bytes");
    // A temporary file left in this folder would show up as a second entry.
    EXPECT_EQ(testing::entries(dir), std::vector<std::string>{"out.csv"});
}

TEST(FileExportSink, DroppedWithoutCloseLeavesTheTargetAndNoTemporaryFile) {
    ScratchDir dir;
    const std::string path = dir.file("out.csv");
    testing::writeFile(path, "keep me");
    {
        // The inner block matters: its end destroys the sink, and only then may the folder be
        // checked.
        FileExportSink sink(path);
        sink.write(std::string_view("partial"));
    }
    EXPECT_EQ(testing::readFile(path), "keep me");
    EXPECT_EQ(testing::entries(dir), std::vector<std::string>{"out.csv"});
}

TEST(FileExportSink, EmptyWritesChangeNothing) {
    ScratchDir dir;
    const std::string path = dir.file("out.txt");
    FileExportSink sink(path);
    // Default-constructed views have a null data pointer and length 0; they must be accepted
    // before, between and after real writes.
    sink.write(std::string_view());
    sink.write(std::span<const std::uint8_t>());
    sink.write(std::string_view("x"));
    sink.write(std::string_view());
    sink.close();
    EXPECT_EQ(testing::readFile(path), "x");
}

TEST(FileExportSink, NewFileGetsTheUsualModeAndAReplacedFileKeepsItsMode) {
    ScratchDir dir;
    // Fixes the process-wide creation mask, so the expected mode does not depend on the
    // environment: 0666 without the bits of 022 is 0644.
    const mode_t mask = ::umask(022);
    const std::string fresh = dir.file("fresh.csv");
    {
        FileExportSink sink(fresh);
        sink.close();
    }
    const std::string existing = dir.file("existing.csv");
    testing::writeFile(existing, "x");
    // 0640 differs from what a new file would get, so a lost mode cannot go unnoticed.
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
    {
        FileExportSink sink(existing);
        sink.close();
    }
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
    // st_mode also holds the file type; 0777 leaves just the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(existing.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(FileExportSink, WriteAfterCloseIsRefused) {
    ScratchDir dir;
    FileExportSink sink(dir.file("out.csv"));
    sink.close();
    EXPECT_THROW(sink.write(std::string_view("late")), std::system_error);
    // A second close is an error too, not a silent repeat.
    EXPECT_THROW(sink.close(), std::system_error);
}

// A disk that fills up mid-export: the write fails with the system's error, the old file stays
// byte-identical and no temporary file is left behind; for a table of texts and for the URL
// table, whose rows are built on helper threads (its disk fills after the first piece).
TEST(FileExportSink, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    store::URLStore urls;
    // The titles alone come to 6,000 times 120, or 720,000 bytes, well beyond the limit of 400,000
    // used for this table.
    for (int i = 0; i < 6'000; ++i) urls.append(testing::page("/seite-" + std::to_string(i), std::string(120, 't')));
    const std::pair<rlim_t, std::function<void(ExportSink&)>> writers[] = {
        {4096, [](ExportSink& sink) {
            // A line takes at least 27 bytes, so 2,000 of them need 54,000 and run into the limit
            // of 4,096 early.
            std::vector<std::vector<std::string>> rows(2000, std::vector<std::string>{"a fairly long cell value", "b"});
            TableExporter::writeMatrix(TableFormat::csv, std::vector<std::string>{"A", "B"}, rows, sink);
        }},
        {400'000, [&urls](ExportSink& sink) {
            TableExporter::writeStoreTable(TableFormat::csv, ExportColumns::basicSet, urls,
                                           store::RowIndex::identityUpTo(urls.count()), sink);
        }},
    };
    for (const auto& [limit, write] : writers) {
        ScratchDir dir;
        const std::string path = dir.file("report.csv");
        const std::string old(10'000, 'o');
        testing::writeFile(path, old);
        // The limit applies to the child process only, so the parent can go on and inspect the
        // folder. The sink lives inside the lambda because its destructor has to run in the child
        // to remove the temporary file.
        const int status = store::testing::inChildWithFileSizeLimit(limit, [&] {
            FileExportSink sink(path);
            try {
                write(sink);
            } catch (const std::system_error& error) {
                // The child's result tells the cases apart: 0 is the expected EFBIG, 3 another
                // system error, and 4 below a write that did not fail at all.
                return error.code().value() == EFBIG ? 0 : 3;
            }
            return 4;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(testing::readFile(path), old);
        EXPECT_EQ(testing::entries(dir), std::vector<std::string>{"report.csv"});
    }
}

TEST(MemorySinks, InvalidBytesBecomeReplacementCharactersOnlyInTheStringSink) {
    // Two literals, since a hex escape would swallow the following b as another digit. FF cannot
    // occur in UTF-8, and C3 opens a two-byte sequence that is not continued.
    const std::string invalid = std::string("a\xFF") + "b\xC3";
    StringExportSink text;
    DataExportSink data;
    for (ExportSink* sink : std::initializer_list<ExportSink*>{&text, &data}) {
        sink->write(std::string_view("x"));
        sink->write(bytesOf(invalid));
        sink->close();
        sink->write(std::string_view("!"));  // close has no effect
    }
    EXPECT_EQ(text.text(), "xa\xEF\xBF\xBD" "b\xEF\xBF\xBD!");
    const std::string expected = "x" + invalid + "!";
    EXPECT_EQ(std::string(data.data().begin(), data.data().end()), expected);
}

}  // namespace
}  // namespace tessel::exporting
