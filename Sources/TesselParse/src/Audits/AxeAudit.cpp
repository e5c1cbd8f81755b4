/*
 * Supplies the script that runs axe-core inside a page and turns the JSON text it answers into
 * violation records. Both halves depend on the "violations" key, which the snippet writes and
 * parse looks up. Reading is lenient: text that is not JSON gives an empty result, and an unusable
 * entry is dropped without losing the others.
 */
#include "TesselParse/AxeAudit.h"

#include <nlohmann/json.hpp>

namespace tessel::parse {

namespace {

using Json = nlohmann::json;

constexpr size_t maxTargets = 5;

// A field of another type counts as missing, because get<std::string> would throw on it.
std::string stringField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

bool allStrings(const Json& array) {
    for (const Json& element : array) {
        if (!element.is_string()) return false;
    }
    return true;
}

}  // namespace

// The text uses await and return at its top level, so it has to run as the body of an async
// function.
const std::string& AxeAudit::snippetSource() {
    static const std::string source =
        "if (typeof axe === 'undefined') {\n"
        "    return JSON.stringify({ error: 'axe-core ist nicht geladen' });\n"
        "}\n"
        "const results = await axe.run();\n"
        "return JSON.stringify({ violations: results.violations });";
    return source;
}

std::vector<AxeViolation> AxeAudit::parse(std::string_view resultJSON) {
    std::vector<AxeViolation> violations;
    const Json root = Json::parse(resultJSON.begin(), resultJSON.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) return violations;

    // Accepts the snippet's object or a bare array. The snippet's error object has no "violations"
    // key, so it gives the same empty result as a page without violations.
    const Json* list = nullptr;
    if (root.is_object()) {
        const auto it = root.find("violations");
        if (it != root.end() && it->is_array()) list = &*it;
    } else if (root.is_array()) {
        list = &root;
    }
    if (list == nullptr) return violations;

    violations.reserve(list->size());
    for (const Json& entry : *list) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string()) continue;

        AxeViolation violation;
        violation.id = id->get<std::string>();
        violation.impact = stringField(entry, "impact");
        violation.help = stringField(entry, "help");
        violation.description = stringField(entry, "description");
        // Tags are taken all or none: one element that is not a string leaves the list empty.
        if (const auto tags = entry.find("tags"); tags != entry.end() && tags->is_array() && allStrings(*tags)) {
            for (const Json& tag : *tags) violation.tags.push_back(tag.get<std::string>());
        }
        if (const auto nodes = entry.find("nodes"); nodes != entry.end() && nodes->is_array()) {
            violation.nodeCount = static_cast<std::int64_t>(nodes->size());
            size_t looked = 0;
            for (const Json& node : *nodes) {
                // Counts nodes looked at, not targets kept: with seven nodes and an unusable
                // second one, four targets are stored while nodeCount stays 7.
                if (looked++ == maxTargets) break;
                if (!node.is_object()) continue;
                const auto target = node.find("target");
                if (target == node.end() || !target->is_array() || target->empty() || !allStrings(*target)) continue;
                violation.targets.push_back(target->front().get<std::string>());
            }
        }
        violations.push_back(std::move(violation));
    }
    return violations;
}

}  // namespace tessel::parse
