/*
 * Writes a WARC 1.1 file: a warcinfo record on construction, then one response record per write
 * call. A record is first built whole in memory by record() and then put on disk by writeAll at
 * the offset bytesWritten_, which marks the end of the last complete record. The counters move
 * forward only after a record is fully written, so a failed write leaves them at the last good
 * state. A mutex guards the descriptor and the counters once the object is built. After close(),
 * further writes fail.
 */
#include "TesselEngine/WARCWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <TesselCore/Random.h>

namespace tessel::engine {
namespace {

void append(WARCWriter::Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// The longest value, -9223372036854775808, has 20 characters, so the buffer suffices and the
// conversion cannot fail.
void appendNumber(WARCWriter::Bytes& out, std::int64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.insert(out.end(), buffer, end);
}

std::string errnoText(int error) { return std::strerror(error); }

}  // namespace

// The body reads the member text_, since the parameter `text` has been moved from by then.
WARCWriter::Failure::Failure(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {
    description_ = (kind_ == Case::cannotCreate ? "WARC-Datei nicht anlegbar: " : "WARC-Schreibfehler: ") + text_;
}

WARCWriter::WARCWriter(std::string path, std::string softwareName, std::string crawlSource, Date now)
    : path_(std::move(path)) {
    // A bare file name has no parent, and then there is no folder to create.
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    if (!parent.empty()) {
        std::error_code ignored;  // the open below reports what went wrong
        std::filesystem::create_directories(parent, ignored);
    }
    // O_TRUNC empties an existing file at this path, so earlier records in it are lost.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw Failure(Failure::Case::cannotCreate, path_);

    Bytes payload;
    append(payload, "software: ");
    append(payload, softwareName);
    append(payload, "\r\nformat: WARC File Format 1.1\r\nconformsTo: ");
    append(payload, conformsToAddress);
    append(payload, "\r\nisPartOf: ");
    append(payload, crawlSource);
    append(payload, "\r\n");
    Bytes info;
    // The destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed here.
    try {
        info = record("warcinfo", std::nullopt, "application/warc-fields", payload, now);
        writeAll(info);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    recordCount_ = 1;
    bytesWritten_ = static_cast<std::int64_t>(info.size());
}

// An error from closing is dropped here, as a destructor must not throw; call close() first to
// learn of it.
WARCWriter::~WARCWriter() {
    if (fd_ >= 0) ::close(fd_);
}

// Needs mutex_ held once the object is shared. It reads bytesWritten_ but leaves advancing it to
// the caller.
void WARCWriter::writeAll(const Bytes& bytes) {
    if (fd_ < 0) throw Failure(Failure::Case::writeFailed, errnoText(EBADF));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The explicit offset lets a short write resume: with bytesWritten_ at 500, a first call
        // that takes 400 bytes makes the next one start at 900.
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(bytesWritten_ + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written is treated as an I/O error, because retrying it could loop forever.
        if (n <= 0) {
            // errno is saved before ftruncate can overwrite it.
            const int error = n < 0 ? errno : EIO;
            // Cut off the partial record so the next record follows the last complete one.
            if (::ftruncate(fd_, static_cast<off_t>(bytesWritten_)) != 0) {
                // The next record overwrites the partial one in place anyway.
            }
            throw Failure(Failure::Case::writeFailed, errnoText(error));
        }
        done += static_cast<std::size_t>(n);
    }
}

// The record is built before the lock is taken, so concurrent callers wait for each other only
// while the file is written.
void WARCWriter::write(const net::HTTPResponse& response, const core::NormalizedURL& url, Date now) {
    const Bytes bytes = record("response", url.absoluteString(), "application/http;msgtype=response",
                               responsePayload(response), now);
    std::lock_guard lock(mutex_);
    writeAll(bytes);
    recordCount_ += 1;
    bytesWritten_ += static_cast<std::int64_t>(bytes.size());
}

void WARCWriter::close() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    // fd_ is cleared before the close, so even if that fails, neither the destructor nor a second
    // call closes the same number again, which might by then belong to another file.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close");
}

// Taken under the lock so that the record count and byte count belong to the same moment.
WARCWriter::Summary WARCWriter::summary() const {
    std::lock_guard lock(mutex_);
    return Summary{path_, recordCount_, bytesWritten_};
}

// Lays out version line, named headers, blank line, payload and closing separator. targetURI is
// left out for the warcinfo record, which describes the file and not a URL.
WARCWriter::Bytes WARCWriter::record(std::string_view type, const std::optional<std::string>& targetURI,
                                     std::string_view contentType, std::span<const std::uint8_t> payload, Date now) {
    Bytes out;
    out.reserve(payload.size() + 256 + (targetURI ? targetURI->size() : 0));
    append(out, "WARC/1.1\r\nWARC-Type: ");
    append(out, type);
    append(out, "\r\nWARC-Record-ID: <urn:uuid:");
    append(out, randomUUID());
    append(out, ">\r\nWARC-Date: ");
    append(out, formatDate(now));
    append(out, "\r\n");
    if (targetURI) {
        append(out, "WARC-Target-URI: ");
        append(out, *targetURI);
        append(out, "\r\n");
    }
    append(out, "Content-Type: ");
    append(out, contentType);
    append(out, "\r\nContent-Length: ");
    // Counts the payload alone; the two line ends after it are the record separator.
    appendNumber(out, static_cast<std::int64_t>(payload.size()));
    append(out, "\r\n\r\n");
    out.insert(out.end(), payload.begin(), payload.end());
    append(out, "\r\n\r\n");
    return out;
}

// Supplies the text for the rebuilt status line. A code not listed gets the name of its range, so
// 206 becomes "Success".
std::string WARCWriter::reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 410: return "Gone";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: break;
    }
    if (status >= 200 && status <= 299) return "Success";
    if (status >= 300 && status <= 399) return "Redirection";
    if (status >= 400 && status <= 499) return "Client Error";
    return "Server Error";
}

// Rebuilds an HTTP/1.1 message from the parsed response, so the status line and header layout are
// made here, not copied from the wire.
WARCWriter::Bytes WARCWriter::responsePayload(const net::HTTPResponse& response) {
    Bytes out;
    out.reserve(response.body.size() + 512);
    append(out, "HTTP/1.1 ");
    appendNumber(out, response.status);
    append(out, " ");
    append(out, reasonPhrase(response.status));
    append(out, "\r\n");
    // The map is ordered by name already (plain byte order).
    for (const auto& [name, value] : response.headers) {
        // The body is written as it is held in memory, without chunk framing, so a header
        // announcing a coding must not go with it. The comparison expects lower-case names.
        if (name == "content-encoding" || name == "transfer-encoding") continue;
        append(out, name);
        append(out, ": ");
        // The length is that of the stored body: a header saying 300 with a body of 1200 bytes is
        // written as 1200. No header is added when the response had none.
        if (name == "content-length") {
            appendNumber(out, static_cast<std::int64_t>(response.body.size()));
        } else {
            append(out, value);
        }
        append(out, "\r\n");
    }
    append(out, "\r\n");
    out.insert(out.end(), response.body.begin(), response.body.end());
    return out;
}

// Fractions of a second are floored, so 14.999 s gives 14. gmtime_r yields UTC, which the literal
// Z in the format promises.
std::string WARCWriter::formatDate(Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(date));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer, n);
}

std::string WARCWriter::randomUUID() {
    return core::randomUUIDText(core::HexCase::lower);
}

}  // namespace tessel::engine
