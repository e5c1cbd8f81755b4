// ExportPreset: a bundle of named reports and, optionally, the full URL table, written in one
// format into one folder by ExportPresetRunner.
#pragma once

#include <string>
#include <vector>

#include "TesselExport/ExportColumn.h"
#include "TesselExport/TableFormat.h"

namespace tessel::exporting {

struct ExportPreset {
    std::string name;                    // display name, copied into the manifest
    std::vector<std::string> reportIDs;  // in the order of writing
    std::vector<ExportColumn> columns;   // of the full table
    bool includesFullTable = false;
    TableFormat format = TableFormat::csv;

    friend bool operator==(const ExportPreset&, const ExportPreset&) = default;

    // "Technisches Audit": the nine chain and structural reports as CSV, no full table. Part of
    // the library's interface; built once.
    static const ExportPreset& auditBundle();
};

}  // namespace tessel::exporting
