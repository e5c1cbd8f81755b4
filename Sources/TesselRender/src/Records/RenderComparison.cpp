/*
 * Compares a page before and after rendering: which links appear on one side only, which meta
 * fields changed, and how long each text is. Links are compared byte for byte through sorted sets,
 * whereas meta values use canonical text equality.
 */
#include "TesselRender/RenderComparison.h"

#include <algorithm>
#include <iterator>

#include <TesselCore/Text.h>

#include "KeyedRecords.h"

namespace tessel::render {

namespace {

// set_difference relies on both inputs being sorted alike, which std::set ensures. With {a, b} and
// {b, c} the result is {a}, and swapping the arguments gives {c}.
std::set<std::string> difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

std::optional<std::string> lookup(const std::map<std::string, std::string>& fields, const std::string& name) {
    const auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

}  // namespace

bool operator==(const MetaFieldChange& a, const MetaFieldChange& b) {
    return core::text::canonicallyEqual(a.field, b.field) && keyed::sameText(a.rawValue, b.rawValue) &&
           keyed::sameText(a.renderedValue, b.renderedValue);
}

RenderComparison RenderComparison::compare(const PageSnapshot& raw, const PageSnapshot& rendered) {
    RenderComparison out;
    out.linksOnlyAfterRendering = difference(rendered.links, raw.links);
    out.linksOnlyInRawHTML = difference(raw.links, rendered.links);

    // Both maps are ordered by name, so their union in byte order is the ascending text order.
    std::set<std::string> names;
    for (const auto& [name, value] : raw.metaFields) names.insert(name);
    for (const auto& [name, value] : rendered.metaFields) names.insert(name);
    for (const std::string& name : names) {
        auto before = lookup(raw.metaFields, name);
        auto after = lookup(rendered.metaFields, name);
        // Each name comes from at least one of the maps, so before and after are never both
        // absent. A field added with an empty value still counts as a change.
        if (keyed::sameText(before, after)) continue;
        out.changedMetaFields.push_back(MetaFieldChange{name, std::move(before), std::move(after)});
    }

    // Lengths count grapheme clusters, not bytes, so a letter with a combining accent adds one.
    out.rawTextLength = static_cast<std::int64_t>(core::text::graphemeCount(raw.text));
    out.renderedTextLength = static_cast<std::int64_t>(core::text::graphemeCount(rendered.text));
    return out;
}

}  // namespace tessel::render
