/*
 * Checks that crawl responses become well-formed WARC 1.1 records and that the writer's counters
 * agree with the bytes on disk. A writer puts a warcinfo record into its file during construction,
 * then adds one response record per successful write until it is closed. The static helpers for
 * payload, record, date and reason phrase are tested directly, without a file. Tests that read a
 * file back create it in a temporary folder of their own and read it after the writer was closed.
 * Record ids differ from run to run, so whole-text comparisons mask them first, while a fixed date
 * keeps the other header lines repeatable.
 */
#include <TesselEngine/WARCWriter.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace {

using tessel::engine::WARCWriter;
using tessel::net::HTTPResponse;

// Month, day, hour, minute and second are single digits here, so missing zero padding would show
// up in the formatted date.
const WARCWriter::Date fixedDate = std::chrono::system_clock::from_time_t(1740819907);  // 2025-03-01T09:05:07Z
const std::string software = "Pelmora/0.1 (+https://pelmora.example/bot)";

// Owns a fresh folder for the length of a test. Declare it before the writer: locals are destroyed
// in reverse order, so the writer lets go of its file before the folder is removed.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "warc-test-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, which is why it needs a mutable buffer and why
        // path is taken from pattern only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~TempDir() {
        // The error_code overload reports file system errors here instead of throwing out of a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// Binary mode keeps each CRLF as written, which the byte counts depend on. A file that cannot be
// opened reads as an empty string, so a missing golden file appears as a mismatch.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces each "<urn:uuid:" + a version 4 lower-case UUID + ">" by a fixed mask.
std::string maskIDs(const std::string& text) {
    static const std::string prefix = "<urn:uuid:";
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const auto at = text.find(prefix, pos);
        if (at == std::string::npos) break;
        // 37 characters are the 36 of the UUID plus the closing bracket. substr returns fewer at
        // the end of the text, so the size test has to come first in the condition below, before
        // any indexing.
        const std::string id = text.substr(at + prefix.size(), 37);
        // Position 14 holds the version digit and position 19 the variant, which is 8, 9, a or b
        // for a random UUID.
        bool ok = id.size() == 37 && id[36] == '>' && id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
        for (int i = 0; ok && i < 36; ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            ok = dash ? id[i] == '-' : std::string("0123456789abcdef").find(id[i]) != std::string::npos;
        }
        out += text.substr(pos, at - pos);
        out += ok ? "<urn:uuid:MASKED-UUID>" : prefix + id;
        // With a truncated id this can point past the end of the text. The size check in the
        // return below is needed for that case, because substr throws when its start lies beyond
        // the end.
        pos = at + prefix.size() + 37;
    }
    return out + (pos < text.size() ? text.substr(pos) : std::string());
}

tessel::core::NormalizedURL url(std::string path = "/") {
    return tessel::core::NormalizedURL{"https", "example.com", std::nullopt, std::move(path), std::nullopt};
}

HTTPResponse response(int status, std::map<std::string, std::string> headers, std::string body) {
    HTTPResponse r;
    r.status = status;
    r.headers = std::move(headers);
    r.body.assign(body.begin(), body.end());
    return r;
}

std::string text(const WARCWriter::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Compares the whole file byte for byte with a stored one, apart from the ids.
TEST(WARCWriter, WarcinfoAndOneResponseMatchTheGoldenFile) {
    TempDir dir;
    const auto path = dir.path / "crawl.warc";
    WARCWriter writer(path.string(), software, "https://example.com/", fixedDate);
    writer.write(response(200, {{"server", "fixture"}, {"content-type", "text/html"}}, "0123456789"), url(), fixedDate);
    // Taken before close on purpose: the counters must already match the final file at this point.
    const auto summary = writer.summary();
    writer.close();

    const std::string written = readFile(path);
    EXPECT_EQ(maskIDs(written), readFile(std::filesystem::path(PELMORA_TEST_DATA_DIR) / "warc/response-200.warc"));
    EXPECT_EQ(summary.path, path.string());
    EXPECT_EQ(summary.records, 2);
    // Uses the unmasked text, because the mask is 25 characters shorter than a real UUID. The two
    // records are the warcinfo and the response.
    EXPECT_EQ(summary.bytes, static_cast<std::int64_t>(written.size()));
}

// Listed codes have their own phrase and the rest fall back by range: 2xx to Success, 3xx to
// Redirection, 4xx to Client Error. What remains, including 1xx, 0, negative numbers and 999,
// becomes Server Error.
TEST(WARCWriter, ReasonPhrases) {
    const std::vector<std::pair<int, std::string>> cases = {
        {100, "Server Error"}, {199, "Server Error"}, {200, "OK"}, {201, "Created"}, {202, "Success"},
        {203, "Success"}, {204, "No Content"}, {206, "Success"}, {299, "Success"}, {300, "Redirection"},
        {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
        {305, "Redirection"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {399, "Redirection"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Client Error"}, {403, "Forbidden"},
        {404, "Not Found"}, {410, "Gone"}, {418, "Client Error"}, {429, "Too Many Requests"},
        {499, "Client Error"}, {500, "Internal Server Error"}, {501, "Server Error"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "Server Error"}, {999, "Server Error"},
        {0, "Server Error"}, {-1, "Server Error"}};
    for (const auto& [status, phrase] : cases) EXPECT_EQ(WARCWriter::reasonPhrase(status), phrase) << status;
}

// Content-Length covers the entire HTTP block and not just the body. Here that is 27 bytes of
// status line, 8 of header and 2 for the empty line, 37 in total, although the body is empty.
TEST(WARCWriter, ResponseWithoutBodyCountsStatusHeadersAndEmptyLine) {
    const auto payload = WARCWriter::responsePayload(response(418, {{"x-a", "1"}}, ""));
    const std::string expected = "HTTP/1.1 418 Client Error\r\nx-a: 1\r\n\r\n";
    EXPECT_EQ(text(payload), expected);
    const auto rec = text(WARCWriter::record("response", "https://example.com/", "application/http;msgtype=response",
                                             payload, fixedDate));
    // The two CRLF pairs after the payload close the record and are not part of the counted
    // length.
    EXPECT_NE(rec.find("Content-Length: " + std::to_string(expected.size()) + "\r\n\r\n" + expected + "\r\n\r\n"),
              std::string::npos);
    EXPECT_TRUE(rec.ends_with(expected + "\r\n\r\n"));
}

// content-encoding and transfer-encoding are dropped, and content-length changes from 31 to 19,
// the size of the decoded text. Unrelated headers such as vary stay. The length is corrected
// rather than added: the 418 response above has no such header and gets none.
TEST(WARCWriter, DecodedBodyIsDescribedByItsOwnHeaders) {
    // The transport hands over the decoded body; the record must not claim gzip or chunking.
    const auto payload = text(WARCWriter::responsePayload(
        response(200,
                 {{"content-encoding", "gzip"}, {"content-length", "31"}, {"transfer-encoding", "chunked"},
                  {"vary", "accept-encoding"}},
                 "plain decoded bytes")));
    EXPECT_EQ(payload, "HTTP/1.1 200 OK\r\ncontent-length: 19\r\nvary: accept-encoding\r\n\r\nplain decoded bytes");
}

TEST(WARCWriter, RecordWithoutTargetAndIdsDiffer) {
    const std::vector<std::uint8_t> payload = {'a', 'b'};
    const auto a = text(WARCWriter::record("warcinfo", std::nullopt, "application/warc-fields", payload, fixedDate));
    const auto b = text(WARCWriter::record("warcinfo", std::nullopt, "application/warc-fields", payload, fixedDate));
    EXPECT_EQ(a.find("WARC-Target-URI"), std::string::npos);
    EXPECT_NE(a, b);  // same second, same payload, fresh ids
    // Equality after masking proves that the id is the sole difference between the two records.
    EXPECT_EQ(maskIDs(a), maskIDs(b));
    EXPECT_EQ(maskIDs(a), "WARC/1.1\r\nWARC-Type: warcinfo\r\nWARC-Record-ID: <urn:uuid:MASKED-UUID>\r\n"
                          "WARC-Date: 2025-03-01T09:05:07Z\r\nContent-Type: application/warc-fields\r\n"
                          "Content-Length: 2\r\n\r\nab\r\n\r\n");
}

// Fractions are cut off, not rounded: 999 ms past second 07 still gives 07.
TEST(WARCWriter, DatesAreWholeSecondsUTC) {
    EXPECT_EQ(WARCWriter::formatDate(fixedDate + std::chrono::milliseconds(999)), "2025-03-01T09:05:07Z");
    EXPECT_EQ(WARCWriter::formatDate(std::chrono::system_clock::from_time_t(0)), "1970-01-01T00:00:00Z");
}

TEST(WARCWriter, CreatesMissingFoldersAndReplacesAnExistingFile) {
    TempDir dir;
    const auto path = dir.path / "a" / "b" / "crawl.warc";
    {
        // The inner scope destroys the first writer without an explicit close, before the second
        // one opens the same path.
        WARCWriter first(path.string(), software, "", fixedDate);
        first.write(response(200, {}, "x"), url(), fixedDate);
    }
    WARCWriter second(path.string(), software, "", fixedDate);
    second.close();
    const std::string content = readFile(path);
    // A leftover response record would mean that the second writer had appended or had overwritten
    // only the start of the file.
    EXPECT_EQ(content.find("WARC-Type: response"), std::string::npos);
    // The summary stays readable after close. Its single record is the second writer's warcinfo.
    EXPECT_EQ(static_cast<std::int64_t>(content.size()), second.summary().bytes);
    EXPECT_EQ(second.summary().records, 1);
}

TEST(WARCWriter, PathBelowARegularFileCannotBeCreated) {
    TempDir dir;
    // The temporary stream is closed at the end of this statement, so a regular file stands where
    // the writer needs a folder.
    std::ofstream(dir.path / "file") << "x";
    const std::string path = (dir.path / "file" / "crawl.warc").string();
    try {
        WARCWriter writer(path, software, "", fixedDate);
        // Reached only if the constructor succeeded. FAIL returns from the test, so it does not
        // end up in the handler below.
        FAIL() << "expected cannotCreate";
    } catch (const WARCWriter::Failure& failure) {
        EXPECT_EQ(failure.kind(), WARCWriter::Failure::Case::cannotCreate);
        EXPECT_EQ(std::string(failure.what()), "WARC-Datei nicht anlegbar: " + path);
    }
}

// Closing the writer is the way to force a failing write. The counters may move only for a record
// that was written, so the summary must equal the snapshot taken before, which counts the warcinfo
// alone.
TEST(WARCWriter, FailedWriteLeavesCountersUnchanged) {
    TempDir dir;
    const auto path = dir.path / "crawl.warc";
    WARCWriter writer(path.string(), software, "", fixedDate);
    const auto before = writer.summary();
    writer.close();
    try {
        writer.write(response(200, {}, "x"), url(), fixedDate);
        FAIL() << "expected writeFailed";
    } catch (const WARCWriter::Failure& failure) {
        EXPECT_EQ(failure.kind(), WARCWriter::Failure::Case::writeFailed);
        EXPECT_TRUE(std::string(failure.what()).starts_with("WARC-Schreibfehler: "));
    }
    EXPECT_EQ(writer.summary(), before);
}

// /dev/full can be opened but rejects written data as if the disk were full. That separates
// writeFailed from cannotCreate, and it requires the warcinfo to reach the device within the
// constructor rather than wait in a buffer.
TEST(WARCWriter, WarcinfoThatCannotBeWrittenFailsTheOpening) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    try {
        WARCWriter writer("/dev/full", software, "", fixedDate);
        FAIL() << "expected writeFailed";
    } catch (const WARCWriter::Failure& failure) {
        EXPECT_EQ(failure.kind(), WARCWriter::Failure::Case::writeFailed);
    }
}

TEST(WARCWriter, ConcurrentWritesNeverInterleave) {
    TempDir dir;
    const auto path = dir.path / "crawl.warc";
    WARCWriter writer(path.string(), software, "", fixedDate);
    constexpr int threads = 8, perThread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop changes it while threads are starting. The other locals are
        // captured by reference and outlive the threads thanks to the joins below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Each body has its own length, from 1000 to 1724, and one letter per thread.
                // Bytes mixed in from another thread then break either the record framing or the
                // single-letter check.
                const std::string body(1000 + t * 100 + i, static_cast<char>('a' + t));
                writer.write(response(200, {{"x-n", std::to_string(i)}}, body),
                             url("/" + std::to_string(t) + "/" + std::to_string(i)), fixedDate);
            }
        });
    }
    // The joins must precede close, since a write on a closed writer throws, and an exception
    // leaving a thread function ends the process.
    for (auto& w : workers) w.join();
    writer.close();
    const std::string content = readFile(path);
    EXPECT_EQ(writer.summary().records, 1 + threads * perThread);
    EXPECT_EQ(static_cast<std::int64_t>(content.size()), writer.summary().bytes);

    // Walk the records by their Content-Length; every body must be one letter only.
    std::size_t pos = 0;
    int records = 0;
    std::set<std::string> targets;
    while (pos < content.size()) {
        ASSERT_EQ(content.compare(pos, 10, "WARC/1.1\r\n"), 0) << "at " << pos;
        const auto headerEnd = content.find("\r\n\r\n", pos);
        const auto lengthAt = content.find("Content-Length: ", pos);
        // Makes sure that the length found belongs to this record and not to a later one.
        ASSERT_LT(lengthAt, headerEnd);
        // 16 is the length of the header name with its colon and space; stoul stops at the CR
        // after the digits.
        const std::size_t length = std::stoul(content.substr(lengthAt + 16));
        const std::string payload = content.substr(headerEnd + 4, length);
        const auto target = content.find("WARC-Target-URI: ", pos);
        // The warcinfo record has no target, so the search runs on into the next record or returns
        // npos. Either result lies behind headerEnd and the body check is skipped.
        if (target < headerEnd) {
            targets.insert(content.substr(target, content.find("\r\n", target) - target));
            const std::string body = payload.substr(payload.find("\r\n\r\n") + 4);
            ASSERT_FALSE(body.empty());
            EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos);
        }
        ASSERT_EQ(content.compare(headerEnd + 4 + length, 4, "\r\n\r\n"), 0);
        // Skips the blank line after the header, the payload and the two closing CRLF pairs. A
        // wrong length makes the version check of the next round fail.
        pos = headerEnd + 4 + length + 4;
        ++records;
    }
    EXPECT_EQ(records, 1 + threads * perThread);
    // 200 distinct target lines among 201 records show that no response was lost or written twice.
    EXPECT_EQ(targets.size(), static_cast<std::size_t>(threads * perThread));
}

}  // namespace
