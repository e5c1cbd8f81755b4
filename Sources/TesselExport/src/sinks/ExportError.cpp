/*
 * Turns an error case and its detail into ready-made description text when the error is
 * constructed.
 */
#include "TesselExport/ExportError.h"

#include <TesselCore/Describe.h>

namespace tessel::exporting {

namespace {

const char* caseName(ExportError::Case kind) {
    switch (kind) {
        case ExportError::Case::cannotOpenFile: return "cannotOpenFile";
        case ExportError::Case::unsupportedForStreaming: return "unsupportedForStreaming";
        case ExportError::Case::unknownReport: return "unknownReport";
    }
    return "unknown";
}

}  // namespace

// description_ reads the members, not the moved-from parameter, so kind_ and detail_ must be
// declared before it.
ExportError::ExportError(Case kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), description_(core::describeCase(caseName(kind_), detail_)) {}

}  // namespace tessel::exporting
