// One uncompressed WARC 1.1 archive file: a warcinfo record, then one response record per
// fetched response. Writes from all workers are serialised; a record is built in memory and
// written whole, so records never interleave.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

namespace tessel::engine {

class WARCWriter {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Date = std::chrono::system_clock::time_point;

    // Where the WARC 1.1 format is published; the warcinfo record's "conformsTo".
    static constexpr std::string_view conformsToAddress =
        "https://iipc.github.io/warc-specifications/specifications/warc-format/warc-1.1/";

    class Failure : public std::exception {
    public:
        enum class Case { cannotCreate, writeFailed };
        Failure(Case kind, std::string text);
        Case kind() const noexcept { return kind_; }
        // The path (cannotCreate) or the system's message (writeFailed).
        const std::string& text() const noexcept { return text_; }
        // "WARC-Datei nicht anlegbar: <path>" / "WARC-Schreibfehler: <message>".
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        Case kind_;
        std::string text_;
        std::string description_;
    };

    struct Summary {
        std::string path;
        std::int64_t records = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const Summary&, const Summary&) = default;
    };

    // Creates the parent folders, creates or empties the file and writes the warcinfo record
    // dated `now`. Throws Failure.
    WARCWriter(std::string path, std::string softwareName, std::string crawlSource, Date now);
    WARCWriter(const WARCWriter&) = delete;
    WARCWriter& operator=(const WARCWriter&) = delete;
    ~WARCWriter();

    // Appends one response record. On failure throws writeFailed and leaves the counters as
    // they were.
    void write(const net::HTTPResponse& response, const core::NormalizedURL& url, Date now);
    // Closes the file; throws std::system_error when the close fails. Later writes fail.
    void close();
    Summary summary() const;

    // One record: version line, type, a fresh record id, the date, the target when given,
    // content type and length, an empty line, the payload, CR LF CR LF.
    static Bytes record(std::string_view type, const std::optional<std::string>& targetURI,
                        std::string_view contentType, std::span<const std::uint8_t> payload, Date now);
    // The reason phrase written after the status code.
    static std::string reasonPhrase(int status);
    // The record payload of a response: status line, header lines sorted by name, empty line,
    // body. The header block describes the stored (decoded, de-chunked) body: transfer and
    // content coding headers are left out and a content length is the stored body's length.
    static Bytes responsePayload(const net::HTTPResponse& response);
    // "2025-03-01T09:05:07Z".
    static std::string formatDate(Date date);
    // A random version 4 UUID, lower case 8-4-4-4-12.
    static std::string randomUUID();

private:
    void writeAll(const Bytes& bytes);  // caller holds mutex_

    mutable std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
    std::int64_t recordCount_ = 0;
    std::int64_t bytesWritten_ = 0;
};

}  // namespace tessel::engine
