// What rendering changed on a page: links that appear only after rendering or only in the raw
// HTML, the text length before and after, and the head fields whose value differs. A pure
// function of two summaries that the caller builds with whatever extraction it uses.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessel::render {

struct PageSnapshot {
    std::set<std::string> links;                     // exact texts, no normalisation
    std::string text;                                // only its length in characters is used
    std::map<std::string, std::string> metaFields;   // head fields by name
};

struct MetaFieldChange {
    std::string field;
    std::optional<std::string> rawValue;       // absent when the raw page lacks the field
    std::optional<std::string> renderedValue;  // absent when the rendered page lacks it

    friend bool operator==(const MetaFieldChange& a, const MetaFieldChange& b);
};

struct RenderComparison {
    std::set<std::string> linksOnlyAfterRendering;
    std::set<std::string> linksOnlyInRawHTML;
    std::int64_t rawTextLength = 0;       // user-perceived characters (grapheme clusters)
    std::int64_t renderedTextLength = 0;
    std::vector<MetaFieldChange> changedMetaFields;  // ordered by field name

    static RenderComparison compare(const PageSnapshot& raw, const PageSnapshot& rendered);

    // Negative when rendering shortened the text.
    std::int64_t textGrowth() const noexcept { return renderedTextLength - rawTextLength; }
    // New links or changed head fields; a longer text alone does not count.
    bool reliesOnRendering() const noexcept { return !linksOnlyAfterRendering.empty() || !changedMetaFields.empty(); }
};

}  // namespace tessel::render
