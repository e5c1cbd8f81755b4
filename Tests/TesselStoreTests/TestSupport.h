// Shared helpers of the store tests: a scratch folder, whole-file reads and writes, and a
// deterministic row generator that fills every field, a child process with a file size limit.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "TesselStore/URLStore.h"

namespace tessel::store::testing {

// Owns one fresh folder for as long as the object lives. Locals are destroyed in reverse order, so
// declare it before objects that still use files inside it.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessel-store-XXXXXX").string();
        // mkdtemp overwrites the X's in the buffer it is given, so it needs writable memory, and
        // the real folder name can be read from pattern only after the call.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        // The error_code overload reports a failed removal without throwing, which matters because
        // an exception leaving a destructor ends the process.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Only joins the names and creates nothing. Pass a relative name, because joining an absolute
    // path would drop the scratch folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened yields an empty vector, just like an empty file.
inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies bytes in the host's own order, so the result is little-endian only on a little-endian
// host: there {0x34, 0x12} reads as the 16-bit value 0x1234. memcpy lets `at` be unaligned; the
// caller keeps at + sizeof(T) within the vector.
template <class T>
T readLE(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}
// Overwrites bytes in place and never grows the vector, so the same range rule holds as for
// readLE.
template <class T>
void writeLE(std::vector<std::uint8_t>& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// A row with every field set and distinct per index; some texts are empty, some non-ASCII.
inline URLStore::Incoming makeRow(std::uint32_t i) {
    URLStore::Incoming r;
    const std::string n = std::to_string(i);
    // Multiplying by an odd constant modulo 2^64 maps different factors to different hashes.
    r.urlHash = 0x9E37'79B9'7F4A'7C15ULL * (i + 1);
    r.host = (i % 3 == 0) ? "www.example.test" : (i % 3 == 1 ? "shop.example.test" : "bücher.example.test");
    r.path = "/p/" + n + (i % 4 == 0 ? "?q=" + n : "");
    r.title = (i % 5 == 0) ? "" : "Titel " + n + " – Größe";
    r.h1 = "H1 " + n;
    r.contentType = (i % 2 == 0) ? "text/html" : "application/pdf";
    r.statusCode = static_cast<std::int16_t>(i % 7 == 0 ? 301 : 200);
    // The cast comes before the subtraction so that the result can be negative: row 0 gives -5,
    // row 1 gives 95.
    r.contentLength = static_cast<std::int32_t>(i * 100) - 5;
    r.responseTimeMS = 10 + i;
    r.wordCount = 300 + i;
    r.depth = static_cast<std::uint8_t>(i % 9);
    r.flags = URLFlags(static_cast<std::uint16_t>(i & 0x07FF));
    r.simhash = 0xA5A5'0000'0000'0000ULL ^ i;
    r.redirectsTo = URLID::none;
    r.canonical = URLID::none;
    r.port = static_cast<std::uint16_t>(i % 6 == 0 ? 8080 : 0);
    r.viewport = "width=device-width";
    r.charset = "utf-8";
    r.ampHTMLHref = (i % 2) ? "/amp/" + n : "";
    r.ogTitle = "og " + n;
    r.ogDescription = "og description " + n;
    r.ogImage = "/img/" + n + ".png";
    r.twitterTitle = "tw " + n;
    r.twitterDescription = "tw description " + n;
    r.twitterImage = "/tw/" + n + ".jpg";
    r.metaDescription = "Beschreibung " + n;
    r.titlePixelWidth = static_cast<std::uint16_t>(400 + i);
    r.descriptionPixelWidth = static_cast<std::uint16_t>(800 + i);
    r.securityHeaderFlags = SecurityHeaderFlags(static_cast<std::uint16_t>(i & 0x01FF));
    r.pdfPageCount = static_cast<std::uint16_t>(i % 2 ? 3 : 0);
    r.nextURL = "/p/" + std::to_string(i + 1);
    // Row 0 has no predecessor; without the test, i - 1 would wrap to 4294967295.
    r.prevURL = i ? "/p/" + std::to_string(i - 1) : "";
    r.newLinksFromRendering = static_cast<std::uint16_t>(i % 11);
    r.failureKind = static_cast<FetchFailure>(i % 6);
    r.metaKeywords = "a, b, " + n;
    r.h2 = "Zweite " + n;
    r.metaRobots = (i % 3) ? "index, follow" : "noindex";
    r.xRobotsTag = (i % 4) ? "" : "noarchive";
    r.lastModified = "Wed, 21 Oct 2015 07:28:00 GMT";
    r.language = "de";
    r.httpVersion = static_cast<HTTPVersion>(i % 5);
    r.crawlTimestamp = 1'700'000'000u + i;
    r.transferredBytes = -static_cast<std::int32_t>(i);
    r.sentenceCount = 20 + i;
    r.syllableCount = 900 + i;
    r.textBytes = 5000 + i;
    return r;
}

// Compares raw bytes, so it suits element types without padding. The size test lets empty columns
// match without handing memcmp their pointers.
template <class T>
bool sameElements(const Column<T>& a, const Column<T>& b) {
    if (a.size() != b.size()) return false;
    return a.size() == 0 || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Forks a child that runs `body` with the file size limited to `limit` bytes and returns its
// exit status; the limit cannot leak into the test process.
inline int inChildWithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Exceeding the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets
        // the write fail with EFBIG, so `body` can see the error.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) ::_exit(90);
        int status = 91;
        // No exception may leave the child, or it would unwind into a second copy of the test
        // runner. Failed expectations inside `body` stay in the child's memory too; only the
        // status reaches the parent.
        try {
            status = body();
        } catch (...) {
            status = 92;
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal reports 128 plus its number, for example 137 for signal 9. Since
    // 90 and 92 mark a failed setup and an exception, `body` should return other values.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tessel::store::testing
