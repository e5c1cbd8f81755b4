#include "TesselExport/LookerStudioExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <TesselCore/Text.h>
#include <TesselStore/URLStoreSelection.h>
#include "TesselExport/ExportSink.h"
#include "TesselExport/TableEscaping.h"
#include "dates/UTCText.h"
#include "reports/ReportCells.h"

namespace tessel::exporting {

using store::URLFlags;
using store::URLID;

namespace {

// Lines go to the sink in pieces of about this size rather than one system call per row.
constexpr std::size_t writeBatchBytes = 64 * 1024;

// Whether the file holds anything; a missing or zero-length file is a new one (an earlier
// failed export may have left an empty file, which must still get its header).
bool holdsLines(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return info.st_size > 0;
    if (errno == ENOENT) return false;
    throw std::system_error(errno, std::generic_category(), "looking at the dashboard file");
}

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// Copies the existing file into the sink; returns whether its last byte was a line feed.
bool copyExisting(const std::string& path, ExportSink& sink) {
    const Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw std::system_error(errno, std::generic_category(), "reading the dashboard file");
    std::vector<std::uint8_t> buffer(1 << 20);
    bool endsWithLF = true;
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "reading the dashboard file");
        }
        if (n == 0) break;
        sink.write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
        endsWithLF = buffer[static_cast<std::size_t>(n) - 1] == '\n';
    }
    return endsWithLF;
}

// The grid's rule, not noindex alone: a 404, a stylesheet or a page canonicalised elsewhere is
// no indexable page either, and a dashboard that counts them as such overstates the site.
bool indexable(const store::URLStore& store, URLID id) { return !store::indexabilityLoss(store, id).has_value(); }

}  // namespace

ReportTable LookerStudioExport::rows(const ReportContext& context, Date date) {
    const store::URLStore& store = context.store();
    const std::string day = dayString(date);
    const auto status = store.statusCode();
    const auto words = store.wordCount();
    const auto depth = store.depth();
    const auto inlinks = store.inlinks();
    const auto outlinks = store.outlinks();
    const auto responseTime = store.responseTimeMS();
    const auto contentLength = store.contentLength();
    ReportTable table;
    table.reserve(static_cast<std::size_t>(context.index().count()));
    for (const std::uint32_t r : context.index()) {
        const URLID id{r};
        std::string title = store.title(id);
        const std::size_t titleLength = core::text::graphemeCount(title);
        table.push_back({day, store.absoluteString(id), store.host(id), store.path(id), cells::number(status[r]),
                         std::move(title), cells::number(titleLength), store.metaDescription(id), store.h1(id),
                         cells::number(words[r]), cells::number(depth[r]), cells::number(inlinks[r]),
                         cells::number(outlinks[r]), cells::number(responseTime[r]), cells::number(contentLength[r]),
                         indexable(store, id) ? "Ja" : "Nein", findingCount(context, id)});
    }
    return table;
}

LookerStudioExport::WriteResult LookerStudioExport::write(const ReportTable& rows, const std::string& path) {
    const bool appending = holdsLines(path);
    if (appending && rows.empty()) return {0, true};
    FileExportSink sink(path);
    std::string buffer;
    if (appending) {
        // A file that some other tool left without its final line feed must not glue its last
        // line to our first.
        if (!copyExisting(path, sink)) buffer += '\n';
    } else {
        const std::vector<std::string> header(columns.begin(), columns.end());
        buffer += csvLine(header);
        buffer += '\n';
    }
    for (const ReportRow& row : rows) {
        buffer += csvLine(row);
        buffer += '\n';
        if (buffer.size() >= writeBatchBytes) {
            sink.write(buffer);
            buffer.clear();
        }
    }
    sink.write(buffer);
    sink.close();
    return {static_cast<std::int64_t>(rows.size()), appending};
}

std::string LookerStudioExport::dayString(Date date) { return dates::utcText(date, "%Y-%m-%d"); }

std::string LookerStudioExport::csvLine(std::span<const std::string> fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) line += ',';
        TableEscaping::appendDelimitedField(line, fields[i], ',');
    }
    return line;
}

std::string LookerStudioExport::findingCount(const ReportContext& context, URLID id) {
    const store::PageFindings* findings = context.pageFindings();
    if (findings == nullptr) return "0";
    std::size_t count = findings->headIssues(id).size() + findings->formIssues(id).size() +
                        findings->insecureResources(id).size() + findings->accessibilityIssues(id).size() +
                        findings->structuredDataIssues(id).size();
    for (const store::ImageFindingInput& image : findings->images(id)) {
        if (!image.flags.isEmpty()) ++count;
    }
    return cells::number(count);
}

}  // namespace tessel::exporting
