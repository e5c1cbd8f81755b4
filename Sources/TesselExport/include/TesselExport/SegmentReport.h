// SegmentReport: the crawl per site section. The user's segment rules (a name and a path
// prefix each) split the rows of a context; each segment shows its URL count, status classes,
// error share, noindex pages, mean response time and bytes, and a last row "Rest" takes every
// row no rule matched. Not in the catalogue: it takes the rules as a second argument.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "TesselExport/NamedReport.h"
#include "TesselExport/ReportContext.h"
#include <TesselStore/Segmentation.h>

namespace tessel::exporting {

struct SegmentReport {
    SegmentReport() = delete;

    static constexpr std::string_view title = "Segments";
    static constexpr std::array<std::string_view, 10> columns{
        "Segment", "URLs", "2xx", "3xx", "4xx", "5xx", "Fehler %", "noindex", "Ø Antwortzeit ms", "Byte"};

    // One row per rule, in rule order, then "Rest"; a segment without rows shows zeros.
    static ReportTable rows(const ReportContext& context, const std::vector<store::Segmentation::Rule>& rules);

    // The header and the rows, every cell through the delimited-field rule with ",", lines
    // joined by LF and ended by one more LF.
    static std::string csv(const ReportContext& context, const std::vector<store::Segmentation::Rule>& rules);
};

}  // namespace tessel::exporting
