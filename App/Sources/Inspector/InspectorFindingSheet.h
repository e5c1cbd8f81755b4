// InspectorFindingSheet: what the finding sheet shows — one finding group of the selected row
// with all its aggregated lines in first-seen order. A value; the sheet keeps its own copy.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Inspector/InspectorFindingKind.h>
#include <Inspector/InspectorFindings.h>

namespace pelmora {

struct InspectorFindingSheet {
    InspectorFindingKind kind;
    std::string title;
    std::vector<InspectorFindings::AggregatedLine> lines;

    // True when every line has a subject, also when there are none.
    bool hasSubjects() const;
    // The sum of the lines' occurrences.
    std::int64_t totalOccurrences() const;
};

}  // namespace pelmora
