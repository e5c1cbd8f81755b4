/*
 * Serves report rows through one cell-filling function, whether they come from a finished table or
 * are made on demand.
 */
#include "TesselExport/NamedReport.h"

#include <algorithm>
#include <memory>

namespace tessel::exporting {

// count_ is read before the table is moved away. Copies of cells_ share the one table through the
// shared_ptr.
ReportRows::ReportRows(ReportTable table) : count_(table.size()) {
    auto rows = std::make_shared<const ReportTable>(std::move(table));
    cells_ = [rows](std::size_t row, ReportRow& cells) { cells = (*rows)[row]; };
}

void ReportRows::cellsOf(std::size_t row, ReportRow& cells) const { cells_(row, cells); }

ReportRow ReportRows::operator[](std::size_t row) const {
    ReportRow cells;
    cellsOf(row, cells);
    return cells;
}

// A limit above count_ is cut to it, so no row past the end is requested.
ReportTable ReportRows::table(std::size_t limit) const {
    ReportTable out(std::min(limit, count_));
    for (std::size_t row = 0; row < out.size(); ++row) cellsOf(row, out[row]);
    return out;
}

}  // namespace tessel::exporting
