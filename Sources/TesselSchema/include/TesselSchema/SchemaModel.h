// The item model that all three structured-data syntaxes produce, and the result of
// analysing one syntax of one page.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TesselSchema/JSONLDValue.h"

namespace tessel::schema {

// One structured-data item.
struct SchemaNode {
    // Type names as produced (schema.org names shortened); may be empty, duplicates kept.
    std::vector<std::string> types;
    // The item's own identifier as written (JSON-LD @id, itemid, about/resource).
    std::optional<std::string> id;
    // Property name (shortened) -> value; a later assignment of a name replaces the earlier.
    std::map<std::string, JSONLDValue, std::less<>> properties;
    // Not nested inside another item of the same syntax.
    bool isTopLevel = false;

    friend bool operator==(const SchemaNode&, const SchemaNode&) = default;
};

enum class SchemaFormat : std::uint8_t { jsonLD, microdata, rdfa };

inline constexpr std::array<SchemaFormat, 3> allSchemaFormats{SchemaFormat::jsonLD, SchemaFormat::microdata,
                                                              SchemaFormat::rdfa};
// "jsonLD", "microdata", "rdfa".
std::string_view rawValue(SchemaFormat format) noexcept;
// Exact, case-sensitive match of a raw value; any other text gives no value.
std::optional<SchemaFormat> schemaFormatFromRawValue(std::string_view raw) noexcept;

enum class SchemaIssueSeverity : std::uint8_t { error, warning };

// Stored and passed on by position; keep the order.
enum class SchemaIssueKind : std::uint8_t {
    parseError,
    missingContext,
    missingType,
    unknownType,
    unknownProperty,
    rangeViolation,
    missingRequired,
    missingRecommended,
};
inline constexpr std::size_t schemaIssueKindCount = 8;

struct SchemaIssue {
    SchemaIssueSeverity severity = SchemaIssueSeverity::error;
    SchemaIssueKind kind = SchemaIssueKind::parseError;
    std::string type;                    // empty for a whole block or a type-less item
    std::string property;                // empty when none
    std::optional<std::string> feature;  // only for the two rich-result kinds
    std::string detail;                  // German message for people

    friend bool operator==(const SchemaIssue&, const SchemaIssue&) = default;
};

// One rich-result feature that applies to the page.
struct RichResultStatus {
    std::string feature;
    bool present = false;
    std::vector<std::string> missingRequired;     // ascending, no duplicates
    std::vector<std::string> missingRecommended;  // ascending, no duplicates

    friend bool operator==(const RichResultStatus&, const RichResultStatus&) = default;
};

// The result of analysing one syntax of one page.
struct StructuredDataAnalysis {
    SchemaFormat format = SchemaFormat::jsonLD;
    std::vector<SchemaNode> nodes;
    std::vector<SchemaIssue> issues;
    std::vector<RichResultStatus> richResults;

    // At least one node has at least one type.
    bool containsStructuredData() const noexcept;
    // Issues of kind parseError, in issue order.
    std::vector<SchemaIssue> parseErrors() const;
    // Errors other than parse errors, in issue order.
    std::vector<SchemaIssue> validationErrors() const;
    // Warnings, in issue order.
    std::vector<SchemaIssue> validationWarnings() const;

    friend bool operator==(const StructuredDataAnalysis&, const StructuredDataAnalysis&) = default;
};

}  // namespace tessel::schema
