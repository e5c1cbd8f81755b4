// Feeds arbitrary bytes to the page findings snapshot reader: map, materialise, then read every
// row through the store's queries. A bad file must end in a PageFindingsSnapshot::Failure; any
// other exception or a memory error is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MemoryFile.h"
#include "TesselStore/PageFindingsSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file("fuzz_findings_snapshot");
    file.replace(data, size);
    using tessel::store::PageFindingsSnapshot;
    using tessel::store::URLID;
    try {
        const PageFindingsSnapshot::Mapped mapped(file.path);
        const tessel::store::PageFindings findings = mapped.materialize();
        if (findings.rowCount() != mapped.rowCount()) std::abort();
        std::uint64_t sink = 0;
        const std::int64_t rows = findings.rowCount() < 4096 ? findings.rowCount() : 4096;
        for (std::int64_t r = 0; r < rows; ++r) {
            const URLID row{static_cast<std::uint32_t>(r)};
            sink += findings.hreflangAlternates(row).size() + findings.headIssues(row).size() +
                    findings.uncrawlableLinks(row).size() + findings.formIssues(row).size() +
                    findings.insecureResources(row).size() + findings.images(row).size() +
                    findings.pdfLinks(row).size() + findings.cookies(row).size() +
                    findings.customFindings(row).size() + findings.structuredDataIssues(row).size() +
                    findings.structuredDataTypes(row).size() + findings.accessibilityIssues(row).size() +
                    findings.misspelledWords(row).size() + findings.contentQualityIssues(row).size() +
                    findings.axeViolations(row).size();
        }
        sink += findings.consistencyProblems(8).size();
        (void)sink;
    } catch (const PageFindingsSnapshot::Failure&) {
    }
    return 0;
}
