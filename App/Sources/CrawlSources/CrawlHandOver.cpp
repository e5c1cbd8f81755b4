/*
 * Moves a crawl's three stores through temporary snapshot files and reads them back as independent
 * stores. The constructor only picks names; each write method creates its file through create(),
 * which records it for the destructor to delete. A store must be written before it is read, and
 * only once per object, because creation is exclusive. The read methods return materialised stores
 * that do not need the files afterwards. adoptFindings and copyFindings then fit the findings to
 * the number of rows wanted.
 */
#include <CrawlSources/CrawlHandOver.h>

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <TesselCore/Random.h>
#include <TesselStore/LinkGraphSnapshot.h>
#include <TesselStore/PageFindingsSnapshot.h>
#include <TesselStore/Snapshot.h>
#include <TesselStore/SnapshotFraming.h>

namespace pelmora {
namespace {

using tessel::store::LinkGraph;
using tessel::store::LinkGraphSnapshot;
using tessel::store::PageFindings;
using tessel::store::PageFindingsSnapshot;
using tessel::store::Snapshot;
using tessel::store::URLID;
using tessel::store::URLStore;
namespace framing = tessel::store::framing;

// The enumerators count from 0, so they index both paths_ and created_; a new one needs both
// arrays enlarged.
constexpr std::size_t index(CrawlHandOver::File file) { return static_cast<std::size_t>(file); }

std::string freshName(const std::string& folder, const std::string& prefix, const char* extension) {
    std::string uuid;
    try {
        uuid = tessel::core::randomUUIDText(tessel::core::HexCase::upper);
    } catch (const std::system_error&) {
        // A failing random source is turned into the snapshot's own failure, so callers of the
        // constructor have one kind of error to handle.
        throw Snapshot::Failure::cannotCreate(framing::writeErrorText);
    }
    return folder + "/" + prefix + uuid + extension;
}

}  // namespace

CrawlHandOver::CrawlHandOver(const std::string& prefix) {
    const std::string folder = framing::temporaryFolder();
    // One UUID per file, made in this order.
    paths_[index(File::store)] = freshName(folder, prefix, storeExtension);
    paths_[index(File::edges)] = freshName(folder, prefix, edgesExtension);
    paths_[index(File::findings)] = freshName(folder, prefix, findingsExtension);
}

CrawlHandOver::~CrawlHandOver() {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        // A name whose creation failed may belong to somebody else's file, so only files made by
        // this object are removed.
        if (created_[i]) {
            (void)::unlink(paths_[i].c_str());  // nothing to do about a file that will not go
        }
    }
}

int CrawlHandOver::create(File file) {
    const std::string& name = path(file);
    const int fd = framing::createPrivateFile(name);
    if (fd < 0) {
        // Saved first, because building the failure below may allocate and overwrite errno.
        const int error = errno;
        tessel::store::SnapshotFailure failure = tessel::store::SnapshotFailure::cannotCreate(name);
        failure.withErrorNumber(error);
        // The same failure is wrapped in the type of the format being written, so a handler for
        // that format also catches a file that could not be created.
        switch (file) {
        case File::store: throw Snapshot::Failure(failure);
        case File::edges: throw LinkGraphSnapshot::Failure(failure);
        case File::findings: throw PageFindingsSnapshot::Failure(failure);
        }
    }
    // Set before any content is written, so a file left half-filled by a throwing writer is still
    // deleted.
    created_[index(file)] = true;
    return fd;
}

void CrawlHandOver::writeStore(const URLStore& store) {
    ::close(create(File::store));
    // Works by path, which is why the descriptor from create() was closed first; the file already
    // exists with its private mode.
    Snapshot::write(store, path(File::store));
}

void CrawlHandOver::writeFindings(const PageFindings& findings) {
    ::close(create(File::findings));
    PageFindingsSnapshot::write(findings, path(File::findings));
}

void CrawlHandOver::writeLinkGraph(const LinkGraph& graph, std::int64_t rowCount) {
    // Written into the descriptor made here: the path form would replace the 0600 file.
    framing::FileWriter out(framing::FileWriter::Descriptor{create(File::edges)});
    LinkGraphSnapshot::write(graph, rowCount, out);
    // Closing explicitly lets an error at this last step reach the caller as a link graph failure
    // instead of being left to the destructor.
    framing::withFailureType<LinkGraphSnapshot::Failure>([&] { out.close(); });
}

URLStore CrawlHandOver::readStore() const {
    const Snapshot::Mapped mapped(path(File::store));
    return mapped.materialize();
}

PageFindings CrawlHandOver::readFindings() const {
    const PageFindingsSnapshot::Mapped mapped(path(File::findings));
    return mapped.materialize();
}

LinkGraph CrawlHandOver::readLinkGraph() const {
    const LinkGraphSnapshot::Mapped mapped(path(File::edges));
    return mapped.materialize();
}

PageFindings CrawlHandOver::adoptFindings(PageFindings findings, std::int64_t rowCount) {
    // A store of exactly the right rows is its own copy; only a mismatch needs the row copy.
    if (findings.rowCount() == rowCount) {
        // The by-value parameter is moved out here, so matching findings cost no row copy.
        return findings;
    }
    return copyFindings(findings, rowCount);
}

// Cuts or pads to rowCount: five rows copied with a count of 3 keep rows 0 to 2, while two rows
// gain an empty row 2. Row ids are 32-bit, so rowCount must fit that range.
PageFindings CrawlHandOver::copyFindings(const PageFindings& findings, std::int64_t rowCount) {
    PageFindings copy;
    copy.reserveRows(rowCount);
    // These two come as whole columns indexed by row and may be shorter than rowCount, hence the
    // size checks below: with two entries, row 2 gets 0.
    const auto grammar = findings.grammarIssueCount();
    const auto keywords = findings.metaKeywordsCount();
    std::vector<tessel::store::ContentQualityInput> quality;
    for (std::int64_t r = 0; r < rowCount; ++r) {
        const URLID row{static_cast<std::uint32_t>(r)};
        const auto at = static_cast<std::size_t>(r);
        // The vector is reused to save allocations; without clearing, one row's issues would also
        // appear in the next.
        quality.clear();
        for (const auto kind : findings.contentQualityIssues(row)) {
            quality.push_back({kind});
        }
        // Lists each family by name, so a family added to the findings must be added here too or
        // the copy loses it.
        copy.appendRow({
            .hreflang = findings.hreflangAlternates(row),
            .headIssues = findings.headIssues(row),
            .uncrawlableLinks = findings.uncrawlableLinks(row),
            .formIssues = findings.formIssues(row),
            .insecureResources = findings.insecureResources(row),
            .images = findings.images(row),
            .pdfLinks = findings.pdfLinks(row),
            .cookies = findings.cookies(row),
            .customFindings = findings.customFindings(row),
            .structuredData = findings.structuredDataIssues(row),
            .structuredTypes = findings.structuredDataTypes(row),
            .accessibility = findings.accessibilityIssues(row),
            .misspellings = findings.misspelledWords(row),
            .grammarIssues = at < grammar.size() ? grammar[at] : 0,
            .metaKeywordsCount = at < keywords.size() ? keywords[at] : 0,
            .contentQuality = quality,
            .axeViolations = findings.axeViolations(row),
        });
    }
    return copy;
}

}  // namespace pelmora
