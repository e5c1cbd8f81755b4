/*
 * Converts between SchemaFormat values and their texts, and answers questions about a finished
 * analysis by scanning its nodes and issues. The three issue queries share one filter that copies
 * matching entries, so a call walks the whole list again and its result is independent of the
 * analysis.
 */
#include "TesselSchema/SchemaModel.h"

#include <algorithm>

namespace tessel::schema {

std::string_view rawValue(SchemaFormat format) noexcept {
    switch (format) {
        case SchemaFormat::jsonLD: return "jsonLD";
        case SchemaFormat::microdata: return "microdata";
        case SchemaFormat::rdfa: return "rdfa";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "jsonLD";
}

// Inverts rawValue by trying each listed format, so a format absent from allSchemaFormats would
// never be found.
std::optional<SchemaFormat> schemaFormatFromRawValue(std::string_view raw) noexcept {
    for (SchemaFormat format : allSchemaFormats) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

bool StructuredDataAnalysis::containsStructuredData() const noexcept {
    return std::any_of(nodes.begin(), nodes.end(), [](const SchemaNode& node) { return !node.types.empty(); });
}

namespace {
template <class Predicate>
std::vector<SchemaIssue> filtered(const std::vector<SchemaIssue>& issues, Predicate predicate) {
    std::vector<SchemaIssue> result;
    std::copy_if(issues.begin(), issues.end(), std::back_inserter(result), predicate);
    return result;
}
}  // namespace

std::vector<SchemaIssue> StructuredDataAnalysis::parseErrors() const {
    return filtered(issues, [](const SchemaIssue& issue) { return issue.kind == SchemaIssueKind::parseError; });
}

std::vector<SchemaIssue> StructuredDataAnalysis::validationErrors() const {
    return filtered(issues, [](const SchemaIssue& issue) {
        return issue.severity == SchemaIssueSeverity::error && issue.kind != SchemaIssueKind::parseError;
    });
}

std::vector<SchemaIssue> StructuredDataAnalysis::validationWarnings() const {
    // Looks at severity alone, so a parse error stored as a warning would appear here and in
    // parseErrors.
    return filtered(issues, [](const SchemaIssue& issue) { return issue.severity == SchemaIssueSeverity::warning; });
}

}  // namespace tessel::schema
