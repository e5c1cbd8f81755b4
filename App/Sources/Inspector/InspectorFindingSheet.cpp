/*
 * Derives two facts from a group's lines, walking them anew on each call, so changes to the lines
 * take effect at once.
 */
#include <Inspector/InspectorFindingSheet.h>

#include <algorithm>

namespace pelmora {

bool InspectorFindingSheet::hasSubjects() const {
    return std::all_of(lines.begin(), lines.end(), [](const auto& line) { return line.line.subject.has_value(); });
}

std::int64_t InspectorFindingSheet::totalOccurrences() const {
    std::int64_t total = 0;
    for (const auto& line : lines) total += line.occurrences;
    return total;
}

}  // namespace pelmora
