/*
 * Turns the per-segment figures that store::Segmentation::metrics computes for the context's rows
 * into text cells, and joins those cells under a header line into CSV text. csv() takes its data
 * from rows(), so a table and a CSV made from the same context and rules agree.
 */
#include "TesselExport/SegmentReport.h"

#include <TesselCore/PrintfFormat.h>
#include "TesselExport/TableEscaping.h"
#include "reports/ReportCells.h"

namespace tessel::exporting {

namespace {

// Accepts any iterable list of cells, so the header and the data rows share one escaping rule and
// one line ending.
template <class Cells>
void appendLine(std::string& out, const Cells& cells) {
    bool first = true;
    for (const auto& cell : cells) {
        if (!first) out += ',';
        first = false;
        TableEscaping::appendDelimitedField(out, cell, ',');
    }
    out += '\n';
}

}  // namespace

ReportTable SegmentReport::rows(const ReportContext& context, const std::vector<store::Segmentation::Rule>& rules) {
    ReportTable table;
    for (const auto& segment : store::Segmentation::metrics(context.store(), context.index(), rules)) {
        // Cells stand in the order of `columns`, which csv() writes above them; a new figure needs
        // its place in both.
        table.push_back({segment.name, cells::number(segment.urls), cells::number(segment.status2xx),
                         cells::number(segment.status3xx), cells::number(segment.status4xx),
                         cells::number(segment.status5xx), core::printfFormat("%.1f", {segment.errorPercentage()}),
                         cells::number(segment.noindex), core::printfFormat("%.0f", {segment.averageResponseTimeMS()}),
                         cells::number(segment.contentBytes)});
    }
    return table;
}

std::string SegmentReport::csv(const ReportContext& context, const std::vector<store::Segmentation::Rule>& rules) {
    std::string text;
    appendLine(text, columns);
    for (const ReportRow& row : rows(context, rules)) appendLine(text, row);
    return text;
}

}  // namespace tessel::exporting
