// Checks structured-data items against the schema.org vocabulary, the entity requirements and
// the rich-result rules. Immutable: one instance serves every worker at once without locking.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TesselSchema/JSONLDValue.h"
#include "TesselSchema/RichResults.h"
#include "TesselSchema/SchemaModel.h"
#include "TesselSchema/SchemaVocabulary.h"

namespace tessel::schema {

class StructuredDataValidator {
public:
    // `richResults` decides which features get a status and in which order; the checks of each
    // item always use the full table RichResults::all().
    StructuredDataValidator(SchemaVocabulary vocabulary, std::vector<RichResult> richResults);

    // The process-wide validator over SchemaVocabulary::shared() and RichResults::all(), built on
    // first use (thread-safe, once).
    static const StructuredDataValidator& shared();

    const SchemaVocabulary& vocabulary() const noexcept { return vocabulary_; }
    const std::vector<RichResult>& richResults() const noexcept { return richResults_; }

    // The texts of a page's JSON-LD script blocks, in document order.
    StructuredDataAnalysis analyze(const std::vector<std::string>& jsonLDBlocks) const;
    // Items of one syntax, top-level and nested, in the parser's order.
    StructuredDataAnalysis analyze(std::vector<SchemaNode> nodes, SchemaFormat format) const;
    StructuredDataAnalysis analyze(std::vector<SchemaNode> nodes, SchemaFormat format,
                                   std::vector<SchemaIssue> extraIssues) const;

    // "erwartet <data types joined by '/'>, Wert ist <kind word>", or none when the value fits,
    // the property has no ranges, or one of its ranges is not a data type.
    std::optional<std::string> rangeViolation(std::string_view property, const JSONLDValue& value) const;
    // Whether the value fits one of the data types, tried in order.
    static bool matches(const JSONLDValue& value, const std::vector<std::string_view>& dataRanges);
    // Whether the value fits one data type. Nested lists are walked without recursion.
    static bool valueMatches(const JSONLDValue& value, std::string_view dataType);
    // "eine Zahl", "Text", "eine Liste", "ein Objekt", "null", "ein Boolescher Wert".
    static std::string_view kindWord(const JSONLDValue& value) noexcept;

private:
    struct Working;
    void validate(const SchemaNode& node, Working& working) const;

    SchemaVocabulary vocabulary_;
    std::vector<RichResult> richResults_;
};

}  // namespace tessel::schema
